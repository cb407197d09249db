// What each import brought in, so that importing the same account again
// recognises it: by the remote account, folder, UIDVALIDITY and UID.

#include "store/database.h"

namespace {

// `source` is the remote account: its server name lower-cased and the user
// name, whatever port or kind of TLS was used to reach it.
workspace::MigrationRegistrar imports1("imports", 1, R"sql(
CREATE TABLE imported_messages (
  account_id TEXT NOT NULL,
  source TEXT NOT NULL,
  folder TEXT NOT NULL,
  uid_validity INTEGER NOT NULL,
  uid INTEGER NOT NULL,
  PRIMARY KEY (account_id, source, folder, uid_validity, uid)
) WITHOUT ROWID;
)sql");

}  // namespace
