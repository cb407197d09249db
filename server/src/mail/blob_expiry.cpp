/*
 * Deletes the blobs created before a cutoff in one transaction, with their blob_uploaders rows
 * first, since those are found through the blobs themselves.
 */
#include "mail/blob_expiry.h"

namespace workspace::mail {

int expire_upload_blobs(Database& db, std::int64_t now, std::int64_t lifetime_seconds) {
  std::int64_t cutoff = now - lifetime_seconds;
  return db.transaction([&] {
    db.execute(
        "DELETE FROM blob_uploaders WHERE blob_id IN (SELECT id FROM blobs WHERE created_at < ?)",
        cutoff);
    return db.execute("DELETE FROM blobs WHERE created_at < ?", cutoff);
  });
}

}  // namespace workspace::mail
