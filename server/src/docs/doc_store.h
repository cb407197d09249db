#pragma once

// Per-user documents: a title and a list of blocks whose format the client
// defines (kept as the JSON text it sent). Every read and write names the
// owner, so one user never reaches another's document.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "store/database.h"

namespace workspace::docs {

// The most a document (title and serialised blocks) may hold; well under the
// request limit so a save is refused with 413 before it reaches storage.
inline constexpr std::size_t kMaxDocumentBytes = 1024 * 1024;
inline constexpr std::size_t kMaxTitleBytes = 1000;

struct Document {
  std::string id;
  std::string title;
  std::string blocks;           // JSON list text
  std::int64_t created_at = 0;  // Unix milliseconds
  std::int64_t updated_at = 0;
};

class DocStore {
 public:
  explicit DocStore(Database& db) : db_(db) {}

  // The user's documents without their blocks, most recently changed first.
  std::vector<Document> list(const std::string& user_id);
  std::optional<Document> get(const std::string& user_id, const std::string& id);
  Document create(const std::string& user_id, const std::string& title, const std::string& blocks,
                  std::int64_t now_ms);
  // False when the user has no such document.
  bool save(const std::string& user_id, const std::string& id, const std::string& title,
            const std::string& blocks, std::int64_t now_ms);
  bool remove(const std::string& user_id, const std::string& id);
  void remove_all(const std::string& user_id);

 private:
  Database& db_;
};

// The document as answered to its owner; `with_blocks` false for lists.
Json to_json(const Document& doc, bool with_blocks);

}  // namespace workspace::docs
