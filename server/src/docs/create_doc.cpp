/*
 * Stores a new document for the signed-in user. The body is checked before storing, and the answer
 * includes the blocks.
 */
#include "app/app.h"
#include "docs/endpoints.h"

namespace workspace::docs {

Json create_doc(http::JsonCall& call) {
  DocContent content = read_content(call.body, true);
  Document doc = store_of(call.app).create(call.user().id, content.title, content.blocks,
                                           call.app.clock().now_millis());
  call.status = 201;
  return to_json(doc, true);
}

}  // namespace workspace::docs
