#include <memory>

#include "app/app.h"
#include "calendar/endpoints.h"

namespace workspace::calendar {

EventStore& event_store(App& app) {
  return app.service<EventStore>([&] { return std::make_shared<EventStore>(app.db()); });
}

std::string path_id(const http::JsonCall& call) {
  if (call.request.matches.size() < 2) throw http::HttpError(404, "No such event.");
  return call.request.matches[1].str();
}

namespace {

const RouteRegistrar registrar({
    .name = "calendar",
    .install =
        [](Router& router, App& app) {
          app.hooks().user_deleting.push_back(
              [](App& a, const User& user) { event_store(a).remove_all(user.id); });
          auto signed_in = [&app](http::JsonEndpoint fn) {
            return http::json_endpoint(app, http::Caller::signed_in, std::move(fn));
          };
          router.Get("/calendar/events", signed_in(list_events));
          router.Post("/calendar/events", signed_in(create_event));
          router.Post("/calendar/events/from-message", signed_in(add_from_message));
          router.Post("/calendar/invitations/answer", signed_in(answer_invitation));
          router.Get(R"(/calendar/events/(.+))", signed_in(get_event));
          router.Put(R"(/calendar/events/(.+))", signed_in(update_event));
          router.Delete(R"(/calendar/events/(.+))", signed_in(delete_event));
        },
});

}  // namespace

}  // namespace workspace::calendar
