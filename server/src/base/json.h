#pragma once

// JSON request and answer helpers shared by every endpoint.

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace workspace {

using Json = nlohmann::json;

// Writes `body` as application/json with the given status.
void send_json(httplib::Response& res, int status, const Json& body);
inline void send_json(httplib::Response& res, const Json& body) { send_json(res, 200, body); }

// Writes {"detail": detail} with the given (non-2xx) status.
void send_error(httplib::Response& res, int status, const std::string& detail);

// Parses JSON text with the nesting depth bounded (limits::kMaxJsonDepth).
// Nothing when the text is not JSON or nests deeper; `too_deep` tells which.
std::optional<Json> parse_json(std::string_view text, bool* too_deep = nullptr);

// Parses the request body as a JSON object. On failure writes a 400 answer
// and returns nothing.
std::optional<Json> read_json_object(const httplib::Request& req, httplib::Response& res);

// Typed member access with defaults; never throws.
std::string json_string(const Json& obj, const char* key, const std::string& fallback = "");
bool json_bool(const Json& obj, const char* key, bool fallback = false);
std::int64_t json_int(const Json& obj, const char* key, std::int64_t fallback = 0);

}  // namespace workspace
