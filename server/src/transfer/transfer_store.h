#pragma once

// Transfer links: files too large to attach, kept on disk under the data
// folder and handed out by an unguessable address until they expire. The
// rows say what each file is, who uploaded it and until when it lives.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace workspace::transfer {

struct TransferLink {
  std::int64_t id = 0;
  std::string token;  // the secret part of the address
  std::string user_id;
  std::string filename;
  std::string type;
  std::uint64_t size = 0;
  std::int64_t created_at = 0;
  std::int64_t expires_at = 0;
};

class TransferStore {
 public:
  TransferStore(Database& db, std::filesystem::path folder);

  // Where files wait while they arrive, and where they live afterwards.
  std::filesystem::path scratch_folder() const { return folder_ / "incoming"; }
  std::filesystem::path file_of(const TransferLink& link) const;

  // Bytes the user's unexpired links hold.
  std::uint64_t used_bytes(const std::string& user_id, std::int64_t now);

  // Records a new link and moves the received file into place; nothing when
  // it would take the user's unexpired links past `quota` bytes.
  std::optional<TransferLink> add(const std::string& user_id, const std::string& filename,
                                  const std::string& type, std::uint64_t size, std::int64_t now,
                                  std::int64_t expires_at, std::uint64_t quota,
                                  const std::filesystem::path& received);

  // The link with this token, expired or not.
  std::optional<TransferLink> find(const std::string& token);

  // Deletes the rows and files of every link expired at `now`; returns how many.
  int sweep(std::int64_t now);
  // Deletes every link of the user, expired or not.
  void drop_user(const std::string& user_id);

 private:
  void remove(const TransferLink& link);

  Database& db_;
  std::filesystem::path folder_;
};

// A file name as it may be stored and sent back: no path, no control
// characters, at most the allowed length. Empty when nothing usable is left.
std::string clean_file_name(const std::string& name);

}  // namespace workspace::transfer
