/*
 * Answers one of the signed-in user's documents with its blocks, or 404 without a match.
 */
#include "app/app.h"
#include "docs/endpoints.h"

namespace workspace::docs {

Json get_doc(http::JsonCall& call) {
  auto doc = store_of(call.app).get(call.user().id, path_id(call));
  if (!doc) throw http::HttpError(404, "No such document.");
  return to_json(*doc, true);
}

}  // namespace workspace::docs
