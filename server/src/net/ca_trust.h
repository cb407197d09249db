#pragma once

// Which certificates outgoing TLS trusts: the system's store, plus the
// certificates of --extra-ca-file when set (a site's own authority, the tests'
// self-signed servers).

#include <curl/curl.h>

#include <string>

namespace workspace::net {

inline constexpr const char* kSystemCaDirectory = "/etc/ssl/certs";

// Sets a curl handle to trust the system's store and `extra_ca_file` (when
// not empty).
inline void trust_system_and_extra(CURL* curl, const std::string& extra_ca_file) {
  if (extra_ca_file.empty()) return;  // curl's default is the system store
  // With OpenSSL both the file and the directory are trusted.
  curl_easy_setopt(curl, CURLOPT_CAINFO, extra_ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CAPATH, kSystemCaDirectory);
}

}  // namespace workspace::net
