/*
 * Parses JSON with a depth limit, writes JSON answers and reads typed members with fallbacks.
 * read_json_object() ties these together: it parses the body and, on failure, sends the 400
 * itself, so its caller only has to return.
 */
#include "base/json.h"

#include "base/limits.h"

namespace workspace {

namespace {
// Thrown by the parser callback to abandon the parse; a type of its own keeps it apart from the
// library's exceptions.
struct TooDeep {};
}  // namespace

std::optional<Json> parse_json(std::string_view text, bool* too_deep) {
  if (too_deep) *too_deep = false;
  // The parser reports the depth of every value it opens; stopping there
  // keeps both the parse and everything that later walks the value bounded.
  Json::parser_callback_t guard = [](int depth, Json::parse_event_t event, Json&) {
    // The depth is that of the parent, 0 for the outermost value. With a limit of 2, "[[1]]" would
    // pass and "[[[1]]]" would stop at the third bracket.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= limits::kMaxJsonDepth)
      throw TooDeep{};
    return true;
  };
  try {
    // The false turns off parse exceptions: bad syntax yields a discarded value instead.
    Json value = Json::parse(text, guard, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (const TooDeep&) {
    if (too_deep) *too_deep = true;
    return std::nullopt;
  }
}

void send_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  // Invalid UTF-8 is replaced in the output; by default dump() would throw on it.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& detail) {
  send_json(res, status, Json{{"detail", detail}});
}

std::optional<Json> read_json_object(const httplib::Request& req, httplib::Response& res) {
  bool too_deep = false;
  auto body = parse_json(req.body, &too_deep);
  // Tested first, since `body` is empty in this case too and would get the wrong message.
  if (too_deep) {
    send_error(res, 400, "The request body nests too deeply.");
    return std::nullopt;
  }
  if (!body || !body->is_object()) {
    send_error(res, 400, "The request body must be a JSON object.");
    return std::nullopt;
  }
  return body;
}

std::string json_string(const Json& obj, const char* key, const std::string& fallback) {
  auto it = obj.find(key);
  // A member of another type counts as absent, and find() on a non-object gives end(), so neither
  // case throws.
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
  // A number written as 3.0 is a float to the library and gives the fallback.
  if (it == obj.end() || !it->is_number_integer()) return fallback;
  return it->get<std::int64_t>();
}

}  // namespace workspace
