/*
 * Lists the signed-in user's documents in the store's order, leaving out blocks to keep the answer
 * small.
 */
#include "app/app.h"
#include "docs/endpoints.h"

namespace workspace::docs {

Json list_docs(http::JsonCall& call) {
  Json documents = Json::array();
  for (const Document& doc : store_of(call.app).list(call.user().id))
    documents.push_back(to_json(doc, false));
  return Json{{"documents", std::move(documents)}};
}

}  // namespace workspace::docs
