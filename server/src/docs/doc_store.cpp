/*
 * Keeps documents as rows of one SQL table and renders them as JSON. Statements filter by owner as
 * well as id, so a foreign id simply matches no row. Blocks stay opaque text in storage and are
 * parsed only when a full document is answered.
 */
#include "docs/doc_store.h"

#include <cstdio>
#include <ctime>

#include "util/crypto.h"

namespace workspace::docs {

namespace {

// The index starts with the owner and continues with the change time, the two columns `list`
// filters and sorts by.
const MigrationRegistrar schema_v1("docs", 1, R"sql(
CREATE TABLE documents (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  title TEXT NOT NULL,
  blocks TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX documents_by_user ON documents (user_id, updated_at);
)sql");

// Reads columns by position, so both SELECTs must keep the order id, title, created_at,
// updated_at. Blocks come last because `list` doesn't select them; column 4 is read only when
// asked for.
Document from_row(const Row& r, bool with_blocks) {
  Document d;
  d.id = r.text(0);
  d.title = r.text(1);
  d.created_at = r.int64(2);
  d.updated_at = r.int64(3);
  if (with_blocks) d.blocks = r.text(4);
  return d;
}

// "2026-12-18T09:40:00.000Z"
std::string instant(std::int64_t ms) {
  // Splits the time into whole seconds and a rest: 1500 ms gives 1 s and 500, so
  // "1970-01-01T00:00:01.500Z".
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[32];
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(ms % 1000));
  return std::string(text, n) + millis;
}

}  // namespace

std::vector<Document> DocStore::list(const std::string& user_id) {
  std::vector<Document> docs;
  for (const Row& r :
       db_.query("SELECT id, title, created_at, updated_at FROM documents WHERE user_id = ? "
                 "ORDER BY updated_at DESC, id",
                 user_id))
    docs.push_back(from_row(r, false));
  return docs;
}

std::optional<Document> DocStore::get(const std::string& user_id, const std::string& id) {
  auto r = db_.query_one(
      "SELECT id, title, created_at, updated_at, blocks FROM documents WHERE id = ? AND "
      "user_id = ?",
      id, user_id);
  if (!r) return std::nullopt;
  return from_row(*r, true);
}

Document DocStore::create(const std::string& user_id, const std::string& title,
                          const std::string& blocks, std::int64_t now_ms) {
  Document d{crypto::random_id(20), title, blocks, now_ms, now_ms};
  db_.execute(
      "INSERT INTO documents (id, user_id, title, blocks, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      d.id, user_id, d.title, d.blocks, d.created_at, d.updated_at);
  return d;
}

// MAX keeps the change time from moving back when the clock does: with 5000 stored and 4000 passed
// in, 5000 stays.
bool DocStore::save(const std::string& user_id, const std::string& id, const std::string& title,
                    const std::string& blocks, std::int64_t now_ms) {
  return db_.execute(
             "UPDATE documents SET title = ?, blocks = ?, updated_at = MAX(?, updated_at) "
             "WHERE id = ? AND user_id = ?",
             title, blocks, now_ms, id, user_id) > 0;
}

bool DocStore::remove(const std::string& user_id, const std::string& id) {
  return db_.execute("DELETE FROM documents WHERE id = ? AND user_id = ?", id, user_id) > 0;
}

void DocStore::remove_all(const std::string& user_id) {
  db_.execute("DELETE FROM documents WHERE user_id = ?", user_id);
}

Json to_json(const Document& doc, bool with_blocks) {
  Json j{{"id", doc.id},
         {"title", doc.title},
         {"createdAt", instant(doc.created_at)},
         {"updatedAt", instant(doc.updated_at)}};
  if (with_blocks) {
    auto blocks = parse_json(doc.blocks);
    // Text that doesn't parse is answered as an empty list rather than failing the request.
    j["blocks"] = blocks ? *blocks : Json::array();
  }
  return j;
}

}  // namespace workspace::docs
