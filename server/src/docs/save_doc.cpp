/*
 * Replaces a document's title and blocks, then reads it back, because the store may keep a later
 * change time; a document deleted in between answers 404.
 */
#include "app/app.h"
#include "docs/endpoints.h"

namespace workspace::docs {

Json save_doc(http::JsonCall& call) {
  std::string id = path_id(call);
  DocContent content = read_content(call.body, false);
  auto& store = store_of(call.app);
  if (!store.save(call.user().id, id, content.title, content.blocks, call.app.clock().now_millis()))
    throw http::HttpError(404, "No such document.");
  auto doc = store.get(call.user().id, id);
  if (!doc) throw http::HttpError(404, "No such document.");
  return to_json(*doc, true);
}

}  // namespace workspace::docs
