#pragma once

#include <string_view>

namespace corvane::http {

// The standard reason phrase of an HTTP status code ("" for unknown codes).
// HTTP/2 and HTTP/3 responses carry no reason phrase; the host supplies this.
std::string_view status_text(long status);

}  // namespace corvane::http
