#pragma once

// The audit log of a tenant: one entry per administrative action, written in
// the transaction of the action itself, so no action commits without its
// entry. Entries are only ever added. A detail is data, never a sentence
// (an address, a former name, "granted"/"revoked", "messages=N bytes=N"), so
// the console can say it in the reader's language.
//
//   app.db().transaction([&] {
//     ... the change ...
//     admin::audit(app, call.user(), "alias.add", address, owner.email);
//   });

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace workspace::admin {

struct AuditEntry {
  std::int64_t id = 0;
  std::string action;  // dotted code: "user.create", "group.member.add", ...
  std::optional<std::string> target;
  std::optional<std::string> actor;  // the administrator's address; none for the system
  std::int64_t at = 0;               // Unix seconds
  std::optional<std::string> detail;
};

// Appends an entry for an action of `actor` in their tenant. Call it inside
// the action's transaction.
void audit(App& app, const User& actor, const std::string& action,
           const std::optional<std::string>& target,
           const std::optional<std::string>& detail = std::nullopt);

// The tenant's entries older than `before` (all when none), newest first,
// at most `limit`.
std::vector<AuditEntry> audit_entries(App& app, const std::string& tenant_id,
                                      std::optional<std::int64_t> before, std::size_t limit);

}  // namespace workspace::admin
