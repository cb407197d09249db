#pragma once

// Creating an account whose password was hashed beforehand, so the slow hash
// stays outside the database lock: the user row and the user-created hooks
// (the account's folders, ...) commit together, inside the caller's
// transaction when there is one. App::create_user hashes and calls this;
// App::delete_user likewise runs the user-deleting hooks and the removal in
// one transaction.

#include <string>

#include "app/app.h"

namespace workspace {

User create_user_hashed(App& app, const std::string& tenant_id, const std::string& email,
                        const std::string& name, const std::string& password_hash, bool is_admin,
                        const std::string& recovery_email = "");

}  // namespace workspace
