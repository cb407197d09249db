// Blobs of the mail store: uploads, raw messages and their parts.

#include <fstream>
#include <memory>

#include "base/limits.h"
#include "mail/mail_store.h"
#include "mail/store_util.h"

namespace workspace::mail {

// The letter of a blob id tells where its bytes live: "u7" is row 7 of blobs, "r7" the raw message
// m7, and "p7-2" part 2 of message m7.
std::string MailStore::put_blob(const std::string& account_id, const std::string& type,
                                const std::string& bytes) {
  db_.execute(
      "INSERT INTO blobs(account_id, type, size, data, created_at) VALUES (?, ?, ?, ?, "
      "CAST(strftime('%s','now') AS INTEGER))",
      account_id, type, static_cast<std::int64_t>(bytes.size()),
      Blob{std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
  return "u" + std::to_string(db_.last_insert_rowid());
}

// Copies the file piece by piece into a row that zeroblob() creates at full size, because
// incremental blob writes cannot change a blob's length. An error is thrown out of the
// transaction, so a partly filled row is not kept.
std::string MailStore::put_blob_file(const std::string& account_id, const std::string& type,
                                     const std::filesystem::path& file, std::uint64_t size) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw DbError("cannot read the uploaded file");
  return db_.transaction([&] {
    db_.execute(
        "INSERT INTO blobs(account_id, type, size, data, created_at) VALUES (?, ?, ?, zeroblob(?), "
        "CAST(strftime('%s','now') AS INTEGER))",
        account_id, type, static_cast<std::int64_t>(size), static_cast<std::int64_t>(size));
    const std::int64_t row = db_.last_insert_rowid();
    sqlite3_blob* raw = nullptr;
    if (sqlite3_blob_open(db_.handle(), "main", "blobs", "data", row, 1, &raw) != SQLITE_OK) {
      // A failed open may leave a handle or null; sqlite3_blob_close accepts both.
      sqlite3_blob_close(raw);
      throw DbError("cannot open the new blob for writing");
    }
    // Closes the handle when the lambda is left, on a throw as well, and so before the transaction
    // ends.
    std::unique_ptr<sqlite3_blob, decltype(&sqlite3_blob_close)> blob(raw, sqlite3_blob_close);
    std::vector<char> buffer(limits::kBodyStreamBuffer);
    std::uint64_t offset = 0;
    while (offset < size) {
      // The last piece may be shorter: a buffer of 4 and a size of 10 give writes of 4, 4 and 2
      // bytes at offsets 0, 4 and 8.
      auto want =
          static_cast<std::streamsize>(std::min<std::uint64_t>(buffer.size(), size - offset));
      // read() fails when fewer than `want` bytes are left, so a short file is an error and not a
      // blob with a tail of zeros.
      if (!in.read(buffer.data(), want))
        throw DbError("the uploaded file is shorter than its size");
      if (sqlite3_blob_write(blob.get(), buffer.data(), static_cast<int>(want),
                             static_cast<int>(offset)) != SQLITE_OK)
        throw DbError("cannot write the blob");
      offset += static_cast<std::uint64_t>(want);
    }
    return "u" + std::to_string(row);
  });
}

// Maps "r12" and "p12-3" to "m12". An upload belongs to no message and gives nullopt. Whether the
// message exists is not looked up here.
std::optional<std::string> MailStore::blob_email(const std::string& blob_id) {
  if (blob_id.size() < 2) return std::nullopt;
  if (blob_id[0] == 'r' && parse_id(blob_id, 'r')) return "m" + blob_id.substr(1);
  if (blob_id[0] == 'p') {
    auto dash = blob_id.find('-');
    if (dash == std::string::npos) return std::nullopt;
    std::string email = "m" + blob_id.substr(1, dash - 1);
    if (parse_id(email, 'm')) return email;
  }
  return std::nullopt;
}

std::optional<BlobData> MailStore::blob(const std::string& account_id, const std::string& blob_id) {
  if (auto n = parse_id(blob_id, 'u')) {
    // With the account in the condition, another account's upload looks the same as a missing one.
    auto r = db_.query_one("SELECT type, data FROM blobs WHERE id = ? AND account_id = ?", *n,
                           account_id);
    if (!r) return std::nullopt;
    const auto& b = r->blob(1);
    return BlobData{r->text(0), "", std::string(b.begin(), b.end())};
  }
  auto email_id = blob_email(blob_id);
  // The blob id merely names a message, so the message's account is compared before its bytes are
  // read.
  if (!email_id || email_account(*email_id) != account_id) return std::nullopt;
  auto bytes = raw(*email_id);
  if (!bytes) return std::nullopt;
  if (blob_id[0] == 'r') return BlobData{"message/rfc822", "", std::move(*bytes)};
  // What follows the first dash names the part: "p12-3" asks for part "3".
  auto part = mime::extract_part(*bytes, blob_id.substr(blob_id.find('-') + 1));
  if (!part) return std::nullopt;
  return BlobData{part->type, part->name, std::move(part->bytes)};
}

}  // namespace workspace::mail
