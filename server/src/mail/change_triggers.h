#pragma once

// The triggers that record a tracked type's changes in mail_changes (see
// schema.cpp): creating, changing or deleting one of its rows takes the
// account's next sequence number and stamps the object's change record with
// it. The mail store's schema steps use them, and so do the stores of other
// objects that ride on the same change tracking (contacts).

#include <string>

namespace workspace::mail {

struct TrackedTable {
  std::string trigger;  // names the triggers <trigger>_created, _updated, _destroyed
  std::string table;    // with the columns id and account_id
  std::string type;     // the type of its rows in mail_changes
  // Whether updates and deletes also move props_seq (the last change to
  // anything but maintained counters).
  bool props = false;
  // Statements the delete trigger runs first, each ending in ';'.
  std::string before_destroy;
};

// One CREATE TRIGGER statement each.
std::string created_trigger(const TrackedTable& t);
std::string updated_trigger(const TrackedTable& t);
// Tombstones are stamped with mail_now(), the store's clock (see accounts.cpp).
std::string destroyed_trigger(const TrackedTable& t);

}  // namespace workspace::mail
