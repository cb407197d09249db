/*
 * Keeps each link as a database row plus a file named after the row's id. An upload waits in the
 * scratch folder until add() inserts its row and moves the file in one transaction. find() only
 * reads the row, while sweep() and drop_user() select rows and hand them to remove(), which
 * deletes row and file.
 */
#include "transfer/transfer_store.h"

#include <system_error>

#include "base/limits.h"
#include "util/crypto.h"

namespace workspace::transfer {

namespace {

MigrationRegistrar schema("transfer", 1, R"sql(
CREATE TABLE transfer_links (
  id INTEGER PRIMARY KEY,
  token TEXT NOT NULL UNIQUE,
  user_id TEXT NOT NULL,
  filename TEXT NOT NULL,
  type TEXT NOT NULL,
  size INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX transfer_links_user ON transfer_links (user_id, expires_at);
CREATE INDEX transfer_links_expiry ON transfer_links (expires_at);
)sql");

// Reads columns by position, so the order here must match kColumns.
TransferLink link_of(const Row& r) {
  return TransferLink{r.int64(0), r.text(1), r.text(2),
                      r.text(3),  r.text(4), static_cast<std::uint64_t>(r.int64(5)),
                      r.int64(6), r.int64(7)};
}

// Ends with the FROM clause, so a query only adds "SELECT " in front and its WHERE behind.
constexpr const char* kColumns =
    "id, token, user_id, filename, type, size, created_at, expires_at FROM transfer_links";

}  // namespace

TransferStore::TransferStore(Database& db, std::filesystem::path folder)
    : db_(db), folder_(std::move(folder)) {
  // Creates folder_ too, as the parent of the scratch folder; the permission calls below need both
  // to exist.
  std::filesystem::create_directories(scratch_folder());
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
  std::filesystem::permissions(scratch_folder(), std::filesystem::perms::owner_all);
  // Uploads cut short by a stop or crash leave their scratch files behind.
  for (const auto& entry : std::filesystem::directory_iterator(scratch_folder())) {
    // A leftover that cannot be deleted does not keep the store from opening.
    std::error_code ignored;
    std::filesystem::remove(entry.path(), ignored);
  }
}

std::filesystem::path TransferStore::file_of(const TransferLink& link) const {
  // Named by row id, not by the uploader's file name, so equal names cannot collide: link 42 is
  // "42.bin".
  return folder_ / (std::to_string(link.id) + ".bin");
}

std::uint64_t TransferStore::used_bytes(const std::string& user_id, std::int64_t now) {
  // The sum over no rows is NULL, which COALESCE turns into 0. Expired links stop counting at
  // once, even before a sweep has deleted them.
  auto r = db_.query_one(
      "SELECT COALESCE(SUM(size), 0) FROM transfer_links WHERE user_id = ? AND expires_at > ?",
      user_id, now);
  return r ? static_cast<std::uint64_t>(r->int64(0)) : 0;
}

std::optional<TransferLink> TransferStore::add(const std::string& user_id,
                                               const std::string& filename, const std::string& type,
                                               std::uint64_t size, std::int64_t now,
                                               std::int64_t expires_at, std::uint64_t quota,
                                               const std::filesystem::path& received) {
  // The quota may be filled exactly: with 90 bytes used and a quota of 100, a file of 10 is taken
  // and one of 11 is refused.
  return db_.transaction([&]() -> std::optional<TransferLink> {
    // Checked again here: uploads of one user may run side by side.
    if (used_bytes(user_id, now) + size > quota) return std::nullopt;
    // The id stays 0 until the insert has assigned one.
    TransferLink link{
        0,       crypto::base64url_encode(crypto::random_bytes(limits::kTransferTokenBytes)),
        user_id, filename,
        type,    size,
        now,     expires_at};
    db_.execute(
        "INSERT INTO transfer_links (token, user_id, filename, type, size, created_at, expires_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?)",
        link.token, user_id, filename, type, static_cast<std::int64_t>(size), now, expires_at);
    // file_of() builds the target name from the id, so it must be set before the move.
    link.id = db_.last_insert_rowid();
    // Inside the transaction: a failed move leaves no row behind.
    std::filesystem::rename(received, file_of(link));
    return link;
  });
}

// Expiry is not checked here; a caller must compare expires_at itself, as download() does to
// answer 410 rather than 404.
std::optional<TransferLink> TransferStore::find(const std::string& token) {
  auto r = db_.query_one(std::string("SELECT ") + kColumns + " WHERE token = ?", token);
  if (!r) return std::nullopt;
  return link_of(*r);
}

int TransferStore::sweep(std::int64_t now) {
  int removed = 0;
  // Uses <= where used_bytes() uses >, so at a given moment a link either counts towards the quota
  // or is due for deletion.
  auto rows = db_.query(std::string("SELECT ") + kColumns + " WHERE expires_at <= ?", now);
  for (const Row& r : rows) {
    remove(link_of(r));
    ++removed;
  }
  return removed;
}

void TransferStore::drop_user(const std::string& user_id) {
  for (const Row& r : db_.query(std::string("SELECT ") + kColumns + " WHERE user_id = ?", user_id))
    remove(link_of(r));
}

void TransferStore::remove(const TransferLink& link) {
  // The row goes first: a file without a row is never served.
  db_.execute("DELETE FROM transfer_links WHERE id = ?", link.id);
  // A file that is already gone raises no error, so the loops in sweep() and drop_user() go on to
  // the next link.
  std::error_code ignored;
  std::filesystem::remove(file_of(link), ignored);
}

std::string clean_file_name(const std::string& name) {
  std::string base = name;
  auto slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  std::string out;
  for (unsigned char c : base) {
    // Bytes of multi-byte UTF-8 characters are 0x80 or above, so they pass untouched.
    if (c < 0x20 || c == 0x7f) continue;
    out += static_cast<char>(c);
  }
  while (!out.empty() && (out.front() == ' ' || out.front() == '.')) out.erase(out.begin());
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() > limits::kMaxTransferNameLength) {
    // Cut on a UTF-8 character boundary.
    std::size_t cut = limits::kMaxTransferNameLength;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    // out[cut] is the first byte dropped. While it is a continuation byte (10xxxxxx) its character
    // began earlier, so the loop steps back to that character's first byte and drops it whole.
    out.resize(cut);
  }
  return out;
}

}  // namespace workspace::transfer
