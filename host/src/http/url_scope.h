#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::http {

// The one origin the host's HTTP client may reach: "<base>/*" over HTTPS.
// Every URL is parsed with curl's URL parser and compared part by part
// (scheme, host, port), never by text prefix, so "https://host.evil",
// "https://host@evil" and "https://host:444" all stay outside.
class UrlScope {
 public:
  // Throws std::invalid_argument when `base_url` is not an https URL.
  explicit UrlScope(std::string_view base_url);

  // The normalised URL to request when `url` lies inside the scope;
  // otherwise nullopt and, when given, `reason` says why.
  std::optional<std::string> allow(std::string_view url, std::string* reason = nullptr) const;

  const std::string& host() const { return host_; }
  long port() const { return port_; }

 private:
  std::string host_;
  long port_ = 443;
};

}  // namespace corvane::http
