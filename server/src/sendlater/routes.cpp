// Scheduled sending.
//
//   POST /send-later         {emailId, envelope: {mailFrom, rcptTo}, sendAt: Unix seconds}
//   POST /send-later/cancel  {emailId}
//
// E-mail ids are global; the caller's rights are checked on the account the
// message belongs to.

#include <cmath>

#include "http/endpoint.h"
#include "sendlater/scheduler.h"

namespace workspace::sendlater {

namespace {

// Latest sensible time: the last second of the year 9999.
constexpr std::int64_t kLatestTime = 253402300799;

Json send_later(http::JsonCall& call) {
  std::string id = http::required_text(call.body, "emailId");
  auto at = call.body.find("sendAt");
  if (at == call.body.end() || !at->is_number())
    throw http::HttpError(400, "`sendAt` must be a time in Unix seconds.");
  double value = at->get<double>();
  if (!(value >= 0 && value <= static_cast<double>(kLatestTime)) || std::floor(value) != value)
    throw http::HttpError(400, "`sendAt` must be whole seconds within range.");
  scheduler(call.app).schedule(call.user(), id, call.body.value("envelope", Json()),
                               static_cast<std::int64_t>(value));
  return Json::object();
}

Json cancel(http::JsonCall& call) {
  scheduler(call.app).cancel(call.user(), http::required_text(call.body, "emailId"));
  return Json::object();
}

const RouteRegistrar registrar({
    .name = "sendlater",
    .install =
        [](Router& router, App& app) {
          app.hooks().user_deleting.push_back(
              [](App& a, const User& user) { scheduler(a).forget_user(user.id); });
          router.Post("/send-later", http::json_endpoint(app, http::Caller::signed_in, send_later));
          router.Post("/send-later/cancel",
                      http::json_endpoint(app, http::Caller::signed_in, cancel));
        },
    .start = [](App& app) { scheduler(app).start(); },
    .stop =
        [](App& app) {
          if (auto stopped = app.drop_service<Scheduler>()) stopped->stop();
        },
    .order = 160,
});

}  // namespace

}  // namespace workspace::sendlater
