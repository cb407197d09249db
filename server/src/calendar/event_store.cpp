/*
 * Keeps users' events as rows of calendar_events, with guests, changed occurrences and answers
 * packed as JSON text in columns. Reads select kColumns and pass through from_row, so those two
 * must agree on column order; create and replace bind the same fields by hand. A create, or a
 * replace or remove that hit a row, ends in changed(), which raises the user's counter in
 * calendar_state and then tells the listener. Lookups, updates and deletes filter on user_id, so
 * an id or uid from another user's calendar finds nothing.
 */
#include "calendar/event_store.h"

#include "base/json.h"
#include "util/crypto.h"

namespace workspace::calendar {

namespace {

// The unique index is per user: an organiser and a guest can each hold a copy under the same uid,
// but one user cannot hold it twice. by_uid relies on that to expect at most one row. Later
// columns come from the higher versions below, not from this table text.
const MigrationRegistrar schema_v1("calendar", 1, R"sql(
CREATE TABLE calendar_events (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  uid TEXT NOT NULL,
  summary TEXT NOT NULL,
  starts_at INTEGER NOT NULL,
  ends_at INTEGER NOT NULL,
  all_day INTEGER NOT NULL,
  location TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  attendees TEXT NOT NULL DEFAULT '[]',
  recurrence TEXT NOT NULL DEFAULT '',
  time_zone TEXT NOT NULL DEFAULT '',
  organizer TEXT NOT NULL DEFAULT '',
  sequence INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX calendar_events_by_start ON calendar_events (user_id, starts_at);
CREATE UNIQUE INDEX calendar_events_by_uid ON calendar_events (user_id, uid);
)sql");

// Changed occurrences, the guests' answers, and a change counter per user.
const MigrationRegistrar schema_v2("calendar", 2, R"sql(
ALTER TABLE calendar_events ADD COLUMN changes TEXT NOT NULL DEFAULT '[]';
ALTER TABLE calendar_events ADD COLUMN replies TEXT NOT NULL DEFAULT '{}';
CREATE TABLE calendar_state (
  user_id TEXT PRIMARY KEY,
  modseq INTEGER NOT NULL
);
)sql");

// Events kept from someone else's invitation or file.
const MigrationRegistrar schema_v3("calendar", 3, R"sql(
ALTER TABLE calendar_events ADD COLUMN received INTEGER NOT NULL DEFAULT 0;
)sql");

// The order is a contract with from_row, which reads by position: id is 0 and received is 15. A
// column put in the middle shifts the numbers after it.
constexpr const char* kColumns =
    "id, uid, summary, starts_at, ends_at, all_day, location, description, attendees,"
    " recurrence, time_zone, organizer, sequence, changes, replies, received";

// Times go in as plain integer milliseconds, unlike the RFC 3339 strings on the wire, and the keys
// are the ones changes_of looks up. No changes gives "[]", the same text as the column's default.
std::string changes_text(const std::vector<OccurrenceChange>& changes) {
  Json out = Json::array();
  for (const auto& c : changes)
    out.push_back({{"recurrenceId", c.recurrence_id},
                   {"startsAt", c.starts_at},
                   {"endsAt", c.ends_at},
                   {"summary", c.summary},
                   {"location", c.location},
                   {"description", c.description}});
  return out.dump();
}

std::vector<OccurrenceChange> changes_of(const std::string& text) {
  std::vector<OccurrenceChange> out;
  // With exceptions switched off, text that does not parse yields a discarded value, which is not
  // an array. A damaged column therefore reads as no changes instead of making the whole event
  // unreadable.
  auto parsed = Json::parse(text, nullptr, false);
  if (!parsed.is_array()) return out;
  for (const auto& c : parsed) {
    if (!c.is_object()) continue;
    OccurrenceChange one;
    // Keys that are absent fall back to 0 or an empty text.
    one.recurrence_id = c.value("recurrenceId", std::int64_t{0});
    one.starts_at = c.value("startsAt", std::int64_t{0});
    one.ends_at = c.value("endsAt", std::int64_t{0});
    one.summary = c.value("summary", "");
    one.location = c.value("location", "");
    one.description = c.value("description", "");
    out.push_back(std::move(one));
  }
  return out;
}

std::map<std::string, std::string> replies_of(const std::string& text) {
  std::map<std::string, std::string> out;
  auto parsed = Json::parse(text, nullptr, false);
  if (!parsed.is_object()) return out;
  // Answers whose status is not a string are passed over; the others are kept.
  for (const auto& [address, status] : parsed.items())
    if (status.is_string()) out[address] = status.get<std::string>();
  return out;
}

CalendarEvent from_row(const Row& r) {
  CalendarEvent e;
  e.id = r.text(0);
  e.uid = r.text(1);
  e.summary = r.text(2);
  e.starts_at = r.int64(3);
  e.ends_at = r.int64(4);
  e.all_day = r.boolean(5);
  e.location = r.text(6);
  e.description = r.text(7);
  // Like the other JSON columns, a guest list that does not parse leaves the event with no guests,
  // and entries that are not strings are dropped.
  auto attendees = Json::parse(r.text(8), nullptr, false);
  if (attendees.is_array()) {
    for (const auto& a : attendees)
      if (a.is_string()) e.attendees.push_back(a.get<std::string>());
  }
  e.recurrence = r.text(9);
  e.time_zone = r.text(10);
  e.organizer = r.text(11);
  e.sequence = r.int64(12);
  e.changes = changes_of(r.text(13));
  e.replies = replies_of(r.text(14));
  e.received = r.boolean(15);
  return e;
}

std::vector<CalendarEvent> from_rows(const std::vector<Row>& rows) {
  std::vector<CalendarEvent> out;
  out.reserve(rows.size());
  for (const Row& r : rows) out.push_back(from_row(r));
  return out;
}

}  // namespace

// The event is taken by value so that a generated id and uid reach the caller in the returned
// copy. The id has to be settled first because a missing uid is built from it. A uid that came
// with the event is kept, and the unique index refuses the insert when the user already has it.
CalendarEvent EventStore::create(const std::string& user_id, CalendarEvent e, std::int64_t now) {
  if (e.id.empty()) e.id = "ev" + crypto::random_id(18);
  if (e.uid.empty()) e.uid = e.id + "@corvane";
  // The values are matched to the columns by position. user_id stands second here although
  // kColumns leaves it out, and `now` fills both created_at and updated_at.
  db_.execute(
      "INSERT INTO calendar_events (id, user_id, uid, summary, starts_at, ends_at, all_day,"
      " location, description, attendees, recurrence, time_zone, organizer, sequence,"
      " changes, replies, received, created_at, updated_at)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      e.id, user_id, e.uid, e.summary, e.starts_at, e.ends_at, e.all_day, e.location, e.description,
      Json(e.attendees).dump(), e.recurrence, e.time_zone, e.organizer, e.sequence,
      changes_text(e.changes), Json(e.replies).dump(), e.received, now, now);
  changed(user_id);
  return e;
}

// The uid and created_at are not in the SET list, so a different uid in `e` has no effect. Changes
// and replies are overwritten along with the rest: a caller that wants to keep them has to carry
// them over into `e`.
bool EventStore::replace(const std::string& user_id, const CalendarEvent& e, std::int64_t now) {
  bool done =
      db_.execute(
          "UPDATE calendar_events SET summary = ?, starts_at = ?, ends_at = ?, all_day = ?,"
          " location = ?, description = ?, attendees = ?, recurrence = ?, time_zone = ?,"
          " organizer = ?, sequence = ?, changes = ?, replies = ?, received = ?,"
          " updated_at = ? WHERE user_id = ? AND id = ?",
          e.summary, e.starts_at, e.ends_at, e.all_day, e.location, e.description,
          Json(e.attendees).dump(), e.recurrence, e.time_zone, e.organizer, e.sequence,
          changes_text(e.changes), Json(e.replies).dump(), e.received, now, user_id, e.id) > 0;
  // A miss leaves the counter alone, so the state does not move when nothing was written.
  if (done) changed(user_id);
  return done;
}

bool EventStore::remove(const std::string& user_id, const std::string& id) {
  bool done =
      db_.execute("DELETE FROM calendar_events WHERE user_id = ? AND id = ?", user_id, id) > 0;
  if (done) changed(user_id);
  return done;
}

void EventStore::remove_all(const std::string& user_id) {
  db_.execute("DELETE FROM calendar_events WHERE user_id = ?", user_id);
  // The counter row goes too, after which state() answers "0" for this user again.
  db_.execute("DELETE FROM calendar_state WHERE user_id = ?", user_id);
}

std::string EventStore::state(const std::string& user_id) {
  auto row = db_.query_one("SELECT modseq FROM calendar_state WHERE user_id = ?", user_id);
  // A user without a counter row has had no counted change and reads as "0"; the first change then
  // gives "1".
  return std::to_string(row ? row->int64(0) : 0);
}

// Has to run after the write it reports. The upsert inserts 1 for a first change and adds one from
// then on, and the state is read back afterwards so that the listener gets the raised value.
void EventStore::changed(const std::string& user_id) {
  db_.execute(
      "INSERT INTO calendar_state (user_id, modseq) VALUES (?, 1)"
      " ON CONFLICT (user_id) DO UPDATE SET modseq = modseq + 1",
      user_id);
  if (on_change_) on_change_(user_id, state(user_id));
}

std::optional<CalendarEvent> EventStore::get(const std::string& user_id, const std::string& id) {
  auto row = db_.query_one(
      std::string("SELECT ") + kColumns + " FROM calendar_events WHERE user_id = ? AND id = ?",
      user_id, id);
  if (!row) return std::nullopt;
  return from_row(*row);
}

std::optional<CalendarEvent> EventStore::by_uid(const std::string& user_id,
                                                const std::string& uid) {
  auto row = db_.query_one(
      std::string("SELECT ") + kColumns + " FROM calendar_events WHERE user_id = ? AND uid = ?",
      user_id, uid);
  if (!row) return std::nullopt;
  return from_row(*row);
}

// Returns a superset for the caller to narrow down. With `from` 1000 and `to` 2000, a single event
// from 500 to 1000 is still returned, while one starting at 2000 is not. For a repeating event
// ends_at closes just the first occurrence, so it cannot rule out later ones and is not tested.
std::vector<CalendarEvent> EventStore::candidates(const std::string& user_id, std::int64_t from,
                                                  std::int64_t to) {
  return from_rows(db_.query(std::string("SELECT ") + kColumns +
                                 " FROM calendar_events WHERE user_id = ? AND starts_at < ?"
                                 " AND (recurrence <> '' OR ends_at >= ?) ORDER BY starts_at",
                             user_id, to, from));
}

}  // namespace workspace::calendar
