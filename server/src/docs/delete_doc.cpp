/*
 * Deletes the signed-in user's document; an id that matches no row answers 404.
 */
#include "app/app.h"
#include "docs/endpoints.h"

namespace workspace::docs {

Json delete_doc(http::JsonCall& call) {
  if (!store_of(call.app).remove(call.user().id, path_id(call)))
    throw http::HttpError(404, "No such document.");
  return Json::object();
}

}  // namespace workspace::docs
