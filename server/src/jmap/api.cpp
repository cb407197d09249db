// The API endpoint (POST /jmap/api): runs a request's method calls through the engine.

#include "auth/auth.h"
#include "base/json.h"
#include "base/limits.h"
#include "jmap/capabilities.h"
#include "jmap/endpoints.h"
#include "jmap/methods.h"
#include "store/database.h"

namespace workspace::jmap {

namespace {

const Engine& engine() {
  static const Engine e = [] {
    Engine built;
    for (const auto& c : capabilities()) built.add_capability(c.uri);
    for (const auto& m : registered_methods()) {
      MethodFn fn = m.fn;
      built.add(m.name, m.capability, [fn](const Json& args, CallContext& call) {
        auto* ctx = static_cast<RequestContext*>(call.user);
        ctx->call = &call;
        try {
          return fn(args, *ctx);
        } catch (const DbBusy& busy) {
          // Only thrown before the request changed anything (store/database.h).
          throw RequestError{503, kServerUnavailable, busy.what()};
        }
      });
    }
    return built;
  }();
  return e;
}

void send_problem(httplib::Response& res, const RequestError& e) {
  res.status = e.status;
  res.set_content(e.problem().dump(), "application/problem+json");
}

}  // namespace

void install_api(Router& router, App& app) {
  router.Post("/jmap/api", [&app](const httplib::Request& req, httplib::Response& res) {
    auto auth = require_auth(req, res, app);
    if (!auth) return;
    RequestContext ctx{app, auth->user, mail::service(app)};
    CallContext call;
    call.user = &ctx;
    try {
      if (req.body.size() > limits::kMaxSizeRequest)
        throw RequestError{413, "urn:ietf:params:jmap:error:limit", "The request is too large."};
      // Read before the calls run, so that once they have run nothing is left
      // that could wait for the database and lose their answers.
      Json state;
      try {
        state = session_state(app, auth->user, app.public_base_url(req));
      } catch (const DbBusy& busy) {
        throw RequestError{503, kServerUnavailable, busy.what()};
      }
      Json out = engine().process_text(req.body, call);
      out["sessionState"] = std::move(state);
      send_json(res, out);
    } catch (const RequestError& e) {
      if (e.status == 503) res.set_header("Retry-After", "1");
      send_problem(res, e);
    }
  });
}

}  // namespace workspace::jmap
