#pragma once

// The `sessionState` every API answer carries, kept per user and base URL and
// computed again only when the session's content may have changed (the
// database's session generation moved), instead of building the whole session
// for each request.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "store/database.h"

namespace workspace::jmap {

class SessionStates {
 public:
  explicit SessionStates(Database& db) : db_(db) {}

  // `compute` builds the state when the cached one is missing or stale.
  std::string state(const std::string& user_id, const std::string& base,
                    const std::function<std::string()>& compute);

 private:
  struct Cached {
    std::int64_t generation;
    std::string state;
  };
  std::int64_t generation();

  Database& db_;
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Cached> cached_;
};

}  // namespace workspace::jmap
