#pragma once

// Granting and revoking access to a mailbox, for the owner themself
// (/jmap/delegates) and for a tenant administrator (/admin/delegates). Both
// write the same grants (mail::Share), checked the same way:
//
//   auto grant = sharing::grant_from(app, owner, delegate, body);  // HttpError 400 when refused
//   sharing::store_grant(app, grant);

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

#include "app/app.h"
#include "mail/mail_store.h"

namespace workspace::sharing {

using Json = nlohmann::json;

inline constexpr std::size_t kMaxGrantFolders = 1000;

// A grant from the members `canWrite`, `sendMode` and `folders` of a request.
// Refused (HttpError 400) unless the delegate is another user of the owner's
// tenant, the send mode is known and every folder is one of the owner's.
// A send right always comes with write access.
mail::Share grant_from(App& app, const User& owner, const User& delegate, const Json& body);

// Stores the grant (replacing an earlier one) and tells both users.
void store_grant(App& app, const mail::Share& grant);
// Removes the grant and tells both users; false when there was none.
bool revoke_grant(App& app, const std::string& owner_id, const std::string& delegate_id);

// The grants of an owner as the client reads them (`Delegate` records).
Json delegates_json(App& app, const std::string& owner_id);

}  // namespace workspace::sharing
