/*
 * Lets libcurl parse a URL, then accepts it only if scheme and host equal the app's own and it
 * names no port, user or password.
 */
#include "app/app_origin.h"

#include <memory>

#include <curl/curl.h>

namespace corvane::app {

bool is_app_url(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) return false;
  const std::string text(url);
  // CURLU_NON_SUPPORT_SCHEME is needed because libcurl has no "app" scheme of its own; without the
  // flag even the start URL would fail to parse here.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return false;
  }
  const auto get = [&handle](CURLUPart part) -> std::string {
    char* raw = nullptr;
    if (curl_url_get(handle.get(), part, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
    std::string value(raw);
    curl_free(raw);
    return value;
  };
  char* port = nullptr;
  const bool has_port = curl_url_get(handle.get(), CURLUPART_PORT, &port, 0) == CURLUE_OK;
  if (port != nullptr) curl_free(port);
  return get(CURLUPART_SCHEME) == kAppScheme && get(CURLUPART_HOST) == kAppHost && !has_port &&
         get(CURLUPART_USER).empty() && get(CURLUPART_PASSWORD).empty();
}

}  // namespace corvane::app
