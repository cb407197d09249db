/*
 * Wraps an endpoint function into an httplib handler that runs in a fixed order: caller check,
 * body parsing, the endpoint, then the answer. Failing either of the first two steps ends the
 * handler before the endpoint runs.
 */
#include "http/endpoint.h"

#include "store/database.h"

namespace workspace::http {

// `app` is captured by reference and must outlive the handler.
httplib::Server::Handler json_endpoint(App& app, Caller caller, JsonEndpoint endpoint) {
  return [&app, caller, endpoint = std::move(endpoint)](const httplib::Request& req,
                                                        httplib::Response& res) {
    std::optional<AuthContext> auth;
    if (caller == Caller::signed_in) {
      auth = require_auth(req, res, app);
      if (!auth) return;
    } else if (caller == Caller::tenant_admin) {
      auth = require_admin(req, res, app);
      if (!auth) return;
    }
    Json body = Json::object();
    if (!req.body.empty()) {
      auto parsed = read_json_object(req, res);
      if (!parsed) return;
      body = std::move(*parsed);
    }
    JsonCall call{req, app, std::move(auth), std::move(body), 200, res};
    try {
      Json answer = endpoint(call);
      // The status is read after the endpoint returns, so one it sets in `call` is used.
      send_json(res, call.status, answer);
    } catch (const HttpError& e) {
      send_error(res, e.status, e.what());
    } catch (const DbBusy& e) {
      // A busy database is temporary, so the client is told to retry after a second.
      res.set_header("Retry-After", "1");
      send_error(res, 503, e.what());
    }
  };
}

std::string required_text(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string() || it->get<std::string>().empty())
    throw HttpError(400, std::string("`") + key + "` is required.");
  return it->get<std::string>();
}

}  // namespace workspace::http
