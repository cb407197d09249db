/*
 * Decides from the headers alone whether a request's body may be read. refuse_body_early passes
 * the request to judge_body, and a verdict other than status 0 becomes an error answer that also
 * ends the connection. The token is judged before the size, so an oversized upload without a valid
 * token gets 401, not 413.
 */
#include "http/admission.h"

#include <charconv>

#include "app/app.h"
#include "auth/auth.h"
#include "base/json.h"
#include "base/limits.h"
#include "http/connection.h"

namespace workspace::http {

namespace {
constexpr std::string_view kUploadPrefix = "/jmap/upload/";
constexpr std::string_view kTransferUpload = "/share/upload";
// Everything under these needs a signed-in caller.
constexpr std::string_view kSignedInPrefixes[] = {"/jmap/"};

bool starts_with(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}
}  // namespace

std::uint64_t body_limit(const std::string& path, const ServerOptions& options) {
  if (path == kTransferUpload) return options.transfer_max_bytes;
  return starts_with(path, kUploadPrefix) ? limits::kMaxSizeUpload : limits::kMaxSizeRequest;
}

bool streams_body(const std::string& path) {
  return path == kTransferUpload || starts_with(path, kUploadPrefix);
}

// The token check is passed as a callable so that it runs just for requests that need it, not for
// small anonymous ones.
template <class TokenCheck>
BodyVerdict judge_body(const httplib::Request& req, const ServerOptions& options,
                       TokenCheck&& has_valid_token) {
  bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
  std::uint64_t length = 0;
  if (req.has_header("Content-Length")) {
    std::string text = req.get_header_value("Content-Length");
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (ec == std::errc::result_out_of_range) return {413, "The request is too large."};
    // Parsing must consume the whole text: "12abc" stops early and "-1" does not parse as
    // unsigned, so both give 400.
    if (ec != std::errc() || end != text.data() + text.size())
      return {400, "The request's Content-Length is not a number."};
  }
  if (!chunked && length == 0) return {};
  bool signed_in_path = false;
  for (auto prefix : kSignedInPrefixes)
    signed_in_path = signed_in_path || starts_with(req.path, prefix);
  // A chunked body may declare no length, so its size cannot excuse it from the token.
  bool needs_token = signed_in_path || chunked || length > limits::kMaxAnonymousBody;
  if (needs_token && !has_valid_token())
    return {401, "Sign in again: the access token is missing, invalid or expired."};
  if (length > body_limit(req.path, options)) {
    if (req.path == kTransferUpload)
      return {413, "That file is too large for a transfer link (at most " +
                       std::to_string(options.transfer_max_bytes >> 20) + " MB)."};
    return {413, "The request is too large."};
  }
  if (chunked && !streams_body(req.path)) return {411, "Send this request with a Content-Length."};
  return {};
}

bool refuse_body_early(const httplib::Request& req, httplib::Response& res, App& app) {
  BodyVerdict verdict =
      judge_body(req, app.options(), [&] { return authenticate(req, app).has_value(); });
  if (verdict.status == 0) return false;
  if (verdict.status == 401) res.set_header("WWW-Authenticate", "Bearer");
  // The refused body is still unread, and on a kept-open connection its bytes would be taken for
  // the next request.
  res.set_header("Connection", "close");
  send_error(res, verdict.status, verdict.detail);
  if (auto* c = current_connection()) c->close_after_answer = true;
  return true;
}

}  // namespace workspace::http
