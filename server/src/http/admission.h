#pragma once

// Decisions taken once a request's headers are in and before its body is
// read: bodies over the size the endpoint accepts, and bodies of callers
// without a valid access token where one is needed, are refused unread.

#include <httplib.h>

#include "base/options.h"

#include <cstddef>
#include <cstdint>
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
std::uint64_t body_limit(const std::string& path, const ServerOptions& options);

// Whether the endpoint at `path` streams its body to disk. Only these take a
// body without a Content-Length (chunked); the others are read into memory
// and must say their size first.
bool streams_body(const std::string& path);

// Answers the refusal (and marks the connection to close) when the body must
// not be read; returns true then.
bool refuse_body_early(const httplib::Request& req, httplib::Response& res, App& app);

}  // namespace workspace::http
