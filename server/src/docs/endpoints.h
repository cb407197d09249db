#pragma once

// The documents store's JSON endpoints, one file each; routes.cpp registers
// them. Every document belongs to one user; another user's id answers 404
// exactly like an id that does not exist.
//
//   GET    /docs          {documents: [{id, title, createdAt, updatedAt}]}, newest change first
//   POST   /docs          {title, blocks?} -> 201 and the new document
//   GET    /docs/{id}     {id, title, blocks, createdAt, updatedAt}
//   PUT    /docs/{id}     {title, blocks} -> the saved document
//   DELETE /docs/{id}     {}

#include "docs/doc_store.h"
#include "http/endpoint.h"

namespace workspace::docs {

Json list_docs(http::JsonCall& call);
Json create_doc(http::JsonCall& call);
Json get_doc(http::JsonCall& call);
Json save_doc(http::JsonCall& call);
Json delete_doc(http::JsonCall& call);

// The document id named by the request path.
std::string path_id(const http::JsonCall& call);

DocStore& store_of(App& app);

// The `title` and `blocks` of a body, checked: 400 for a missing or mistyped
// member, 413 when the document would pass kMaxDocumentBytes. `blocks` may be
// left out only when `blocks_optional` (a new document starts empty).
struct DocContent {
  std::string title;
  std::string blocks;  // the JSON list as sent, serialised
};
DocContent read_content(const Json& body, bool blocks_optional);

}  // namespace workspace::docs
