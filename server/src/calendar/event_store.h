#pragma once

// The events of every user, in the server's database.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calendar/event.h"
#include "store/database.h"

namespace workspace::calendar {

class EventStore {
 public:
  // Told the user and the calendar's new state after every change.
  using ChangeListener = std::function<void(const std::string& user_id, const std::string& state)>;

  explicit EventStore(Database& db, ChangeListener on_change = {})
      : db_(db), on_change_(std::move(on_change)) {}

  // Stores a new event (its id and uid are set when empty) and returns it.
  CalendarEvent create(const std::string& user_id, CalendarEvent event, std::int64_t now);
  // Replaces the event; false when the user has no event of that id.
  bool replace(const std::string& user_id, const CalendarEvent& event, std::int64_t now);
  bool remove(const std::string& user_id, const std::string& id);
  void remove_all(const std::string& user_id);

  std::optional<CalendarEvent> get(const std::string& user_id, const std::string& id);
  std::optional<CalendarEvent> by_uid(const std::string& user_id, const std::string& uid);
  // Events that may have occurrences in [from, to): single events overlapping
  // it and every repeating event that starts before `to`.
  std::vector<CalendarEvent> candidates(const std::string& user_id, std::int64_t from,
                                        std::int64_t to);

  // A text that changes whenever the user's calendar does.
  std::string state(const std::string& user_id);

 private:
  void changed(const std::string& user_id);

  Database& db_;
  ChangeListener on_change_;
};

}  // namespace workspace::calendar
