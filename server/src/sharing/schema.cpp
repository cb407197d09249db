// Tables of the sharing rules: who uploaded each blob.

#include "store/database.h"

namespace {

workspace::MigrationRegistrar sharing1("sharing", 1, R"sql(
CREATE TABLE blob_uploaders (
  blob_id INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL
);
)sql");

}  // namespace
