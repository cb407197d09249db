#pragma once

#include <string>

#include "app/app.h"

namespace workspace::signup {

// "ok", "taken", "reserved" or "invalid" for a personal address on a sign-up
// domain: 3 to 64 of letters, digits, "." and "-", starting and ending with a
// letter or digit.
std::string availability(App& app, const std::string& address);

bool valid_local_part(const std::string& local);
bool reserved_local_part(const std::string& local);

}  // namespace workspace::signup
