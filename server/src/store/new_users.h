#pragma once

// Writing users whose password was hashed beforehand. Hashing
// (crypto::hash_password, Argon2id) is slow on purpose: hash first, then take
// the database and write inside the caller's transaction.
//
//   std::string hash = crypto::hash_password(password);
//   app.db().transaction([&] { User u = insert_user(app.users(), app.db(), ...); ... });

#include <string>

#include "store/users.h"

namespace workspace {

// Inserts the user row (no hooks: see App's create_user_hashed). Throws
// std::invalid_argument when the address is taken or malformed.
User insert_user(Users& users, Database& db, const std::string& tenant_id, const std::string& email,
                 const std::string& name, const std::string& password_hash, bool is_admin,
                 const std::string& recovery_email = "");

// Replaces the user's password hash.
void set_password_hash(Database& db, const std::string& user_id, const std::string& password_hash);

}  // namespace workspace
