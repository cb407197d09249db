/*
 * Connects the document endpoints to the router and holds the helpers they share. Each route is
 * wrapped for signed-in callers, and handlers then take the id from the path, check the body and
 * reach the store through these helpers.
 */
#include <memory>

#include "app/app.h"
#include "docs/endpoints.h"

namespace workspace::docs {

namespace {

DocStore& doc_store(App& app) {
  return app.service<DocStore>([&] { return std::make_shared<DocStore>(app.db()); });
}

const RouteRegistrar registrar({
    .name = "docs",
    .install =
        [](Router& router, App& app) {
          // Deleting a user also clears their documents; the table has no foreign key that would
          // do it.
          app.hooks().user_deleting.push_back(
              [](App& a, const User& user) { doc_store(a).remove_all(user.id); });
          auto signed_in = [&app](http::JsonEndpoint fn) {
            return http::json_endpoint(app, http::Caller::signed_in, std::move(fn));
          };
          router.Get("/docs", signed_in(list_docs));
          router.Post("/docs", signed_in(create_doc));
          router.Get(R"(/docs/([^/]+))", signed_in(get_doc));
          router.Put(R"(/docs/([^/]+))", signed_in(save_doc));
          router.Delete(R"(/docs/([^/]+))", signed_in(delete_doc));
        },
});

}  // namespace

DocStore& store_of(App& app) { return doc_store(app); }

std::string path_id(const http::JsonCall& call) {
  // Match 0 is the whole path and match 1 the captured id, so fewer than two means the route
  // captured none.
  if (call.request.matches.size() < 2) throw http::HttpError(404, "No such document.");
  return call.request.matches[1].str();
}

DocContent read_content(const Json& body, bool blocks_optional) {
  auto title = body.find("title");
  if (title == body.end() || !title->is_string())
    throw http::HttpError(400, "`title` must be a string.");
  // Starts as an empty list, which stays when optional blocks are left out.
  DocContent content{title->get<std::string>(), "[]"};
  if (content.title.size() > kMaxTitleBytes) throw http::HttpError(400, "The title is too long.");
  auto blocks = body.find("blocks");
  if (blocks == body.end()) {
    if (!blocks_optional) throw http::HttpError(400, "`blocks` is required.");
  } else {
    if (!blocks->is_array()) throw http::HttpError(400, "`blocks` must be a list.");
    content.blocks = blocks->dump();
  }
  // Counts serialised bytes: a 1000-byte title leaves 1,047,576 for the blocks.
  if (content.title.size() + content.blocks.size() > kMaxDocumentBytes)
    throw http::HttpError(413, "The document is too large.");
  return content;
}

}  // namespace workspace::docs
