#pragma once

// Uploaded blobs are kept only until a message takes them in (their bytes are
// copied into the message) or until they grow too old.

#include <cstdint>

#include "store/database.h"

namespace workspace::mail {

// Drops uploaded blobs created more than `lifetime_seconds` before `now`.
// Returns how many went.
int expire_upload_blobs(Database& db, std::int64_t now, std::int64_t lifetime_seconds);

}  // namespace workspace::mail
