#pragma once

// The bearer token is looked up once per request. The connection layer opens
// a RequestScope around each request it serves; the first authenticate() in
// it (the admission check before the body, or the handler) looks the token
// up, and later calls of the same request get that answer. Outside a scope
// (jobs, tests) every call looks up.

#include <optional>

#include "auth/auth.h"

namespace workspace {

class RequestScope {
 public:
  // The request's answer once looked up (an empty inner optional: no valid token).
  std::optional<std::optional<AuthContext>> caller;

  // The scope open on this thread; nullptr outside a request.
  static RequestScope* current();

  RequestScope();
  ~RequestScope();
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

 private:
  RequestScope* outer_;
};

}  // namespace workspace
