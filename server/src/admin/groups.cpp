/*
 * Stores a tenant's groups and their members, and connects groups that have an address to mail
 * delivery. Lookups turn rows into Group values through group_from, so their queries select the
 * same four columns in the same order. The writes open no transaction of their own; callers check
 * names and addresses first, then write and audit in one transaction. register_addresses adds two
 * process-wide callbacks: one reports a group's address as taken, the other turns mail to that
 * address into a list of member ids.
 */
#include "admin/groups.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "delivery/lists.h"
#include "mime/headers.h"
#include "util/crypto.h"

namespace workspace::admin {

namespace {

// name_key: the name in lower case, for uniqueness within a tenant.
const MigrationRegistrar groups1("admin", 2, R"sql(
CREATE TABLE admin_groups (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  address TEXT UNIQUE,
  created_at INTEGER NOT NULL,
  UNIQUE (tenant_id, name_key)
);
CREATE TABLE admin_group_members (
  group_id TEXT NOT NULL REFERENCES admin_groups(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  added_at INTEGER NOT NULL,
  PRIMARY KEY (group_id, user_id)
);
CREATE INDEX admin_group_members_user ON admin_group_members(user_id);
)sql");

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char can hold for the bytes of non-ASCII names.
std::string name_key(const std::string& name) {
  std::string key = name;
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

// Reads columns by position: id, tenant_id, name, address. A query that feeds it must select them
// in this order; a NULL address becomes an empty optional.
Group group_from(const Row& r) { return {r.text(0), r.text(1), r.text(2), r.optional_text(3)}; }

// Searches across all tenants, because an address is unique in the whole table and incoming mail
// names no tenant.
std::optional<Group> group_by_address(App& app, const std::string& address) {
  auto r = app.db().query_one(
      "SELECT id, tenant_id, name, address FROM admin_groups WHERE address = ?", address);
  if (!r) return std::nullopt;
  return group_from(*r);
}

}  // namespace

namespace group_store {

// The tenant is part of the condition, so another tenant's group id gives the same empty result as
// an unknown one.
std::optional<Group> find(App& app, const std::string& tenant_id, const std::string& id) {
  auto r = app.db().query_one(
      "SELECT id, tenant_id, name, address FROM admin_groups WHERE id = ? AND tenant_id = ?", id,
      tenant_id);
  if (!r) return std::nullopt;
  return group_from(*r);
}

std::vector<Group> of_tenant(App& app, const std::string& tenant_id) {
  std::vector<Group> out;
  for (const Row& r : app.db().query("SELECT id, tenant_id, name, address FROM admin_groups"
                                     " WHERE tenant_id = ? ORDER BY name_key, id",
                                     tenant_id))
    out.push_back(group_from(r));
  return out;
}

std::vector<GroupMember> members(App& app, const std::string& group_id) {
  std::vector<GroupMember> out;
  for (const Row& r : app.db().query(
           "SELECT u.id, u.email FROM admin_group_members m JOIN users u ON u.id = m.user_id"
           " WHERE m.group_id = ? ORDER BY u.email",
           group_id))
    out.push_back({r.text(0), r.text(1)});
  return out;
}

// Compares keys, not names: with a group "Sales" stored, "SALES" is taken too. except_id leaves
// out the group being renamed, so it may change just the letter case of its own name.
bool name_taken(App& app, const std::string& tenant_id, const std::string& name,
                const std::string& except_id) {
  return app.db()
      .query_one("SELECT 1 FROM admin_groups WHERE tenant_id = ? AND name_key = ? AND id != ?",
                 tenant_id, name_key(name), except_id)
      .has_value();
}

// Leaves address unset, so a new group is a plain one; the UNIQUE column accepts many NULLs. The
// UNIQUE (tenant_id, name_key) constraint still refuses a duplicate if name_taken was not asked
// first.
std::string insert(App& app, const std::string& tenant_id, const std::string& name) {
  std::string id = "g" + crypto::random_id(15);
  app.db().execute(
      "INSERT INTO admin_groups (id, tenant_id, name, name_key, created_at) VALUES (?, ?, ?, ?, ?)",
      id, tenant_id, name, name_key(name), app.now());
  return id;
}

// Name and key change together; a stale key would block the old name and leave the new one open to
// duplicates.
void rename(App& app, const std::string& id, const std::string& name) {
  app.db().execute("UPDATE admin_groups SET name = ?, name_key = ? WHERE id = ?", name,
                   name_key(name), id);
}

void set_address(App& app, const std::string& id, const std::optional<std::string>& address) {
  app.db().execute("UPDATE admin_groups SET address = ? WHERE id = ?", address, id);
}

// The primary key makes a second insert of the same pair a no-op that changes no row, hence the
// false; the first added_at stays.
bool add_member(App& app, const std::string& group_id, const std::string& user_id) {
  return app.db().execute(
             "INSERT OR IGNORE INTO admin_group_members (group_id, user_id, added_at)"
             " VALUES (?, ?, ?)",
             group_id, user_id, app.now()) > 0;
}

bool remove_member(App& app, const std::string& group_id, const std::string& user_id) {
  return app.db().execute("DELETE FROM admin_group_members WHERE group_id = ? AND user_id = ?",
                          group_id, user_id) > 0;
}

// Memberships go first, so none is left pointing at a missing group even where the connection does
// not enforce foreign keys.
void remove(App& app, const std::string& id) {
  app.db().execute("DELETE FROM admin_group_members WHERE group_id = ?", id);
  app.db().execute("DELETE FROM admin_groups WHERE id = ?", id);
}

std::string list_id_of(const std::string& name, const std::string& address) {
  // The label: the address with its "@" as a dot, in the characters a
  // List-Id allows.
  std::string label;
  for (char c : address) {
    unsigned char u = static_cast<unsigned char>(c);
    label += c == '@' ? '.' : (std::isalnum(u) || c == '.' || c == '-') ? c : '-';
  }
  // Printable ASCII can stand in a quoted string; any other byte, control characters included,
  // sends the whole name through the header encoder instead.
  bool plain =
      std::all_of(name.begin(), name.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
  std::string phrase;
  if (plain) {
    phrase = "\"";
    for (char c : name) {
      // A quote or backslash would otherwise end or alter the quoted string: A"B is written as
      // "A\"B".
      if (c == '"' || c == '\\') phrase += '\\';
      phrase += c;
    }
    phrase += "\"";
  } else {
    phrase = mime::encode_text_header(name);
  }
  return phrase + " <" + label + ">";
}

// The callbacks live in process-wide lists, so a second call must not add them again. They capture
// nothing and work on the database or App handed to them.
void register_addresses() {
  static std::once_flag once;
  std::call_once(once, [] {
    Users::add_address_claimer([](Database& db, const std::string& address) {
      return db.query_one("SELECT 1 FROM admin_groups WHERE address = ?", address).has_value();
    });
    delivery::add_list_finder(
        [](App& app, const std::string& address) -> std::optional<delivery::MailingList> {
          auto group = group_by_address(app, address);
          if (!group) return std::nullopt;
          delivery::MailingList list;
          // Dereferencing the address is fine here: the row was found by comparing it, and NULL
          // never equals anything in SQL.
          list.list_id = list_id_of(group->name, *group->address);
          for (const auto& m : members(app, group->id)) list.member_ids.push_back(m.id);
          return list;
        });
  });
}

}  // namespace group_store

}  // namespace workspace::admin
