/*
 * Decides whether an address may be handed to another program and returns the text to launch.
 * Cheap checks on length, characters and scheme come first; http and https addresses then go
 * through libcurl's URL parser, while mailto addresses are only rebuilt with a lower-case scheme.
 * Refusals go through one helper that fills in the optional reason.
 */
#include "desktop/outside_url.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <curl/curl.h>

namespace corvane::desktop {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Returns the scheme in lower case. No colon, a leading colon and a character not allowed in a
// scheme all give an empty string.
std::string scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const auto scheme = url.substr(0, colon);
  const bool valid = std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                     std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
                       return std::isalnum(c) || c == '+' || c == '-' || c == '.';
                     });
  return valid ? lower(scheme) : std::string();
}

// Spaces, controls and bytes outside ASCII travel percent-encoded.
bool plain_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

std::optional<std::string> refuse(std::string* why, const std::string& reason) {
  if (why != nullptr) *why = reason;
  return std::nullopt;
}

std::optional<std::string> web_address(std::string_view url, std::string* why) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) return refuse(why, "cannot parse the address");
  // curl needs a terminated string, which a string_view does not promise.
  const std::string text(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return refuse(why, "not a valid address");
  }
  // A part the address lacks reads as empty. curl allocates the text it returns, so it is copied
  // and then released with curl_free.
  const auto part = [&handle](CURLUPart which) -> std::string {
    char* raw = nullptr;
    if (curl_url_get(handle.get(), which, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
    std::string value(raw);
    curl_free(raw);
    return value;
  };
  if (part(CURLUPART_HOST).empty()) return refuse(why, "the address names no host");
  if (!part(CURLUPART_USER).empty() || !part(CURLUPART_PASSWORD).empty()) {
    return refuse(why, "addresses with user information are not opened");
  }
  return part(CURLUPART_URL);
}

}  // namespace

bool has_outside_scheme(std::string_view url) {
  const auto scheme = scheme_of(url);
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

std::optional<std::string> outside_url(std::string_view url, std::string* why) {
  if (url.empty()) return refuse(why, "the address is empty");
  if (url.size() > kMaxOutsideUrl) return refuse(why, "the address is too long");
  if (!plain_ascii(url)) return refuse(why, "the address holds spaces or control characters");
  const auto scheme = scheme_of(url);
  if (scheme == "http" || scheme == "https") {
    // "https:example.com" and "https:/x" are not absolute addresses.
    if (url.substr(scheme.size(), 3) != "://" || url.substr(scheme.size() + 3, 1) == "/") {
      return refuse(why, "not a valid address");
    }
    return web_address(url, why);
  }
  if (scheme == "mailto") {
    const auto rest = url.substr(scheme.size() + 1);
    if (rest.starts_with("/")) return refuse(why, "not a mail address");
    // "MAILTO:x" comes back as "mailto:x"; launch_messages relies on this lower-case prefix.
    return "mailto:" + std::string(rest);
  }
  return refuse(why, scheme.empty() ? "the address has no scheme"
                                    : "addresses starting with " + scheme + ": are not opened");
}

}  // namespace corvane::desktop
