/*
 * Turns JSON into answers and request bodies into JSON, with lenient readers for single members.
 */
#include "http/json.h"

namespace workspace {

void send_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  // Invalid UTF-8 is written as the replacement character; by default dump would throw.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& detail) {
  send_json(res, status, Json{{"detail", detail}});
}

std::optional<Json> read_json_object(const httplib::Request& req, httplib::Response& res) {
  // With exceptions off, bad input gives a discarded value. An empty body is refused too, so
  // json_endpoint calls this only for a non-empty one.
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    send_error(res, 400, "The request body must be a JSON object.");
    return std::nullopt;
  }
  return body;
}

// A member of the wrong type counts as missing, here and in the two readers below.
std::string json_string(const Json& obj, const char* key, const std::string& fallback) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

bool json_bool(const Json& obj, const char* key, bool fallback) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_boolean()) return fallback;
  return it->get<bool>();
}

std::int64_t json_int(const Json& obj, const char* key, std::int64_t fallback) {
  auto it = obj.find(key);
  // 5 is accepted, but 5.0 is parsed as a float and gives the fallback.
  if (it == obj.end() || !it->is_number_integer()) return fallback;
  return it->get<std::int64_t>();
}

}  // namespace workspace
