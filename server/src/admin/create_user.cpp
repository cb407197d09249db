#include "admin/audit.h"
#include "admin/endpoints.h"
#include "app/user_lifecycle.h"
#include "util/crypto.h"

namespace workspace::admin {

// The new user can sign in at once; the user-created hooks give the account
// its standard folders.
Json create_user(http::JsonCall& call) {
  std::string email = tenant_address_member(call, call.body, "email");
  std::string password = password_member(call.body, "password");
  std::string hash = crypto::hash_password(password);  // slow: before the database is taken
  std::string id = call.app.db().transaction([&] {
    require_free_address(call.app, email);
    User user = create_user_hashed(call.app, call.user().tenant_id, email, "", hash, false);
    audit(call.app, call.user(), "user.create", email);
    return user.id;
  });
  call.status = 201;
  return {{"id", id}};
}

}  // namespace workspace::admin
