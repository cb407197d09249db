#pragma once

// Decisions taken once a request's headers are in and before its body is
// read: bodies over the size the endpoint accepts, and bodies of callers
// without a valid access token where one is needed, are refused unread.

#include <httplib.h>

#include <cstddef>
#include <optional>
#include <string>

namespace workspace {
class App;
}

namespace workspace::http {

struct BodyVerdict {
  int status = 0;  // 0: read the body
  std::string detail;
};

// The largest body accepted at `path`.
std::size_t body_limit(const std::string& path);

// Answers the refusal (and marks the connection to close) when the body must
// not be read; returns true then.
bool refuse_body_early(const httplib::Request& req, httplib::Response& res, App& app);

}  // namespace workspace::http
