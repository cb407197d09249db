/*
 * Parses addresses with curl and holds them against the one https origin fixed at construction.
 * The constructor and allow both go through parse, so the base and each later address get the same
 * lowercasing and default port before they are compared. A successful allow returns the URL
 * rebuilt from the parsed handle instead of the caller's text, so the address requested is the one
 * that was checked.
 */
#include "http/url_scope.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <curl/curl.h>

namespace corvane::http {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextDeleter {
  void operator()(char* p) const { curl_free(p); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, TextDeleter>;

// Copies the text out because curl allocates it and it must go back through curl_free. An absent
// part and a failed read both come back as nullopt.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  CurlText text(raw);
  return std::string(text.get());
}

// Changes only A to Z, so the result does not depend on the locale.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return text;
}

// Taking each char as unsigned keeps bytes from 0x80 up above the limit instead of negative.
// Refusing NUL here also means the c_str() passed to curl in parse cannot end before the checked
// text does.
bool plain_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

struct Parsed {
  UrlHandle handle;
  std::string scheme;
  std::string host;
  long port = 0;
  bool has_userinfo = false;
};

std::optional<Parsed> parse(std::string_view text, std::string& reason) {
  if (!plain_ascii(text)) {
    reason = "the address holds spaces, control or non-ASCII characters";
    return std::nullopt;
  }
  Parsed parsed;
  parsed.handle.reset(curl_url());
  if (!parsed.handle) throw std::bad_alloc();
  const std::string copy(text);
  if (curl_url_set(parsed.handle.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) {
    reason = "the address is not a valid absolute URL";
    return std::nullopt;
  }
  auto scheme = part(parsed.handle.get(), CURLUPART_SCHEME);
  auto host = part(parsed.handle.get(), CURLUPART_HOST);
  // With this flag a missing port is filled in from the scheme: an https address without one
  // yields 443 and so equals one that spells out :443.
  auto port = part(parsed.handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) {
    reason = "the address lacks a scheme, host or port";
    return std::nullopt;
  }
  parsed.scheme = lower(*scheme);
  parsed.host = lower(*host);
  try {
    parsed.port = std::stol(*port);
  } catch (const std::exception&) {
    reason = "the address has an invalid port";
    return std::nullopt;
  }
  parsed.has_userinfo = part(parsed.handle.get(), CURLUPART_USER).has_value() ||
                        part(parsed.handle.get(), CURLUPART_PASSWORD).has_value() ||
                        part(parsed.handle.get(), CURLUPART_OPTIONS).has_value();
  return parsed;
}

}  // namespace

UrlScope::UrlScope(std::string_view base_url) {
  std::string reason;
  auto parsed = parse(base_url, reason);
  if (!parsed) throw std::invalid_argument("server URL " + std::string(base_url) + ": " + reason);
  if (parsed->scheme != "https" || parsed->has_userinfo || parsed->host.empty() ||
      parsed->host.find('%') != std::string::npos) {
    throw std::invalid_argument("server URL " + std::string(base_url) +
                                " must be https://host[:port] without user information");
  }
  host_ = parsed->host;
  port_ = parsed->port;
}

// The first failed check decides the reason. With a base on port 443, the right host on port 444
// passes the scheme, user information and host checks and is refused at the port.
std::optional<std::string> UrlScope::allow(std::string_view url, std::string* reason) const {
  std::string why;
  auto parsed = parse(url, why);
  if (parsed) {
    if (parsed->scheme != "https") {
      why = "only https is allowed";
    } else if (parsed->has_userinfo) {
      why = "user information in the address is not allowed";
    } else if (parsed->host != host_ || parsed->host.find('%') != std::string::npos) {
      why = "the host is not the configured server";
    } else if (parsed->port != port_) {
      why = "the port is not the configured server's";
    } else if (auto normalised = part(parsed->handle.get(), CURLUPART_URL)) {
      return normalised;
    } else {
      why = "the address cannot be normalised";
    }
  }
  // Written only on refusal; on success the caller's string keeps its old content.
  if (reason != nullptr) *reason = why;
  return std::nullopt;
}

}  // namespace corvane::http
