#pragma once

// Groups of a tenant's users. A group with an address is a distribution list:
// mail to that address goes to every member (see the expander in groups.cpp),
// and the address is as taken as a user's or an alias.

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace workspace::admin {

struct Group {
  std::string id;
  std::string tenant_id;
  std::string name;
  std::optional<std::string> address;
};

struct GroupMember {
  std::string id;  // the user's id
  std::string email;
};

namespace group_store {

// The group with this id in the tenant; nothing when there is none there.
std::optional<Group> find(App& app, const std::string& tenant_id, const std::string& id);
// The tenant's groups by name.
std::vector<Group> of_tenant(App& app, const std::string& tenant_id);
// Members by address.
std::vector<GroupMember> members(App& app, const std::string& group_id);
// True when another group of the tenant has this name (letter case aside).
bool name_taken(App& app, const std::string& tenant_id, const std::string& name,
                const std::string& except_id = "");

// Writes (inside the caller's transaction).
std::string insert(App& app, const std::string& tenant_id, const std::string& name);
void rename(App& app, const std::string& id, const std::string& name);
void set_address(App& app, const std::string& id, const std::optional<std::string>& address);
// False when the user was already a member / was not one.
bool add_member(App& app, const std::string& group_id, const std::string& user_id);
bool remove_member(App& app, const std::string& group_id, const std::string& user_id);
void remove(App& app, const std::string& id);

// The List-Id value of a list: "Name" <local.domain> (RFC 2919).
std::string list_id_of(const std::string& name, const std::string& address);

// Registers the list addresses with the users' address claims and with
// delivery (once per process).
void register_addresses();

}  // namespace group_store

}  // namespace workspace::admin
