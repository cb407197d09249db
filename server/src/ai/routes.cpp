// The AI module: the providers of each tenant (administrators), the AI
// features for users, and `kiv:aiEnabled` in every user's JMAP session.

#include <mutex>

#include "ai/endpoints.h"
#include "ai/providers.h"
#include "mail/service.h"

namespace workspace::ai {

namespace {

std::once_flag extender_once;

const RouteRegistrar registrar({
    .name = "ai",
    .install =
        [](Router& router, App& app) {
          std::call_once(extender_once, [] {
            mail::add_session_extender([](App& a, const User& user, Json& session) {
              session["kiv:aiEnabled"] = providers::ai_enabled(a, user.tenant_id);
            });
          });
          auto for_admins = [&app](http::JsonEndpoint fn) {
            return http::json_endpoint(app, http::Caller::tenant_admin, std::move(fn));
          };
          auto for_users = [&app](http::JsonEndpoint fn) {
            auto inner = http::json_endpoint(app, http::Caller::signed_in, std::move(fn));
            return [inner](const httplib::Request& req, httplib::Response& res) {
              // The JSON around the text adds little; far beyond the cap is refused unread.
              if (req.body.size() > kMaxInputBytes * 2 + 4096) {
                send_error(res, 413, "That text is too long for the AI (at most 2 MiB).");
                return;
              }
              inner(req, res);
            };
          };
          router.Get("/admin/ai/providers", for_admins(list_providers));
          router.Post("/admin/ai/providers", for_admins(upsert_provider));
          router.Post("/admin/ai/providers/default", for_admins(set_default_provider));
          router.Delete(R"(/admin/ai/providers/([^/]+))", for_admins(delete_provider));
          router.Post("/admin/ai/test", for_admins(test_connection));

          router.Post("/ai/improve", for_users(improve));
          router.Post("/ai/summarize", for_users(summarize));
          router.Post("/ai/replies", for_users(replies));
        },
    .order = 167,
});

}  // namespace

}  // namespace workspace::ai
