#pragma once

// Six-digit one-time codes for sign-up and password reset: valid ten
// minutes, a few attempts each, stored hashed; a new code replaces the old.

#include <optional>
#include <string>

#include "app/app.h"

namespace workspace::codes {

constexpr std::int64_t kLifetime = 10 * 60;
constexpr int kMaxAttempts = 5;

// Creates (or replaces) the code for purpose + address; returns it.
std::string create(App& app, const std::string& purpose, const std::string& address,
                   const std::string& recovery_email = "");

struct Checked {
  bool ok = false;
  std::string recovery_email;
};
// Checks a code; a match consumes it, a miss uses up one attempt.
Checked check(App& app, const std::string& purpose, const std::string& address,
              const std::string& code);

}  // namespace workspace::codes
