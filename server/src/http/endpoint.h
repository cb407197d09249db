#pragma once

// The one adapter for JSON endpoints: it checks who is calling, parses the
// body (bounded like every JSON body), runs the endpoint and answers its
// result as JSON, or {"detail": ...} with the status of a thrown HttpError.
//
//   router.Post("/filters/block", http::json_endpoint(app, http::Caller::signed_in,
//       [](http::JsonCall& call) -> Json {
//         std::string address = http::required_text(call.body, "email");
//         if (!ok) throw http::HttpError(400, "That is not an e-mail address.");
//         return Json::object();
//       }));

#include <httplib.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "auth/auth.h"
#include "base/json.h"

namespace workspace::http {

// A refused request: the HTTP status and an English sentence for `detail`.
struct HttpError : std::runtime_error {
  HttpError(int status_code, const std::string& detail)
      : std::runtime_error(detail), status(status_code) {}
  int status;
};

// Who may call an endpoint.
enum class Caller {
  anyone,        // public (sign-up, reset, ...)
  signed_in,     // a valid access token
  tenant_admin,  // a signed-in administrator of their tenant
};

struct JsonCall {
  const httplib::Request& request;
  App& app;
  std::optional<AuthContext> auth;  // always set unless Caller::anyone
  Json body;                        // the parsed body; {} when there is none
  int status = 200;                 // the answer's status on success
  httplib::Response& response;      // for extra headers

  const User& user() const { return auth->user; }
};

using JsonEndpoint = std::function<Json(JsonCall&)>;

httplib::Server::Handler json_endpoint(App& app, Caller caller, JsonEndpoint endpoint);

// A member that must be a non-empty string; HttpError 400 otherwise.
std::string required_text(const Json& body, const char* key);

}  // namespace workspace::http
