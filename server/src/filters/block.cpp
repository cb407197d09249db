// The user's blocked senders (mailactions/block_list.h): mail from them is
// delivered to the junk folder.
//
//   POST /filters/block    {email}
//   POST /filters/unblock  {email}

#include "http/endpoint.h"
#include "mailactions/block_list.h"

namespace workspace::filters {

namespace {

Json block(http::JsonCall& call) {
  std::string address = http::required_text(call.body, "email");
  if (!mailactions::block_sender(call.app.db(), call.user().id, address, call.app.now())) {
    throw http::HttpError(400, "That is not an e-mail address.");
  }
  return Json::object();
}

Json unblock(http::JsonCall& call) {
  std::string address = http::required_text(call.body, "email");
  if (!mailactions::unblock_sender(call.app.db(), call.user().id, address)) {
    throw http::HttpError(400, "That is not an e-mail address.");
  }
  return Json::object();
}

const RouteRegistrar registrar({
    .name = "filters-block",
    .install =
        [](Router& router, App& app) {
          router.Post("/filters/block", http::json_endpoint(app, http::Caller::signed_in, block));
          router.Post("/filters/unblock",
                      http::json_endpoint(app, http::Caller::signed_in, unblock));
        },
});

}  // namespace

}  // namespace workspace::filters
