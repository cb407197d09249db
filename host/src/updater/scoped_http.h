#pragma once

#include <memory>
#include <mutex>
#include <set>

#include "http/tls_trust.h"
#include "http/transfer.h"
#include "http/url_scope.h"
#include "updater/updater.h"

namespace corvane::updater {

// The updater's GET over the host's own HTTP client: the same scope (only
// the configured server's HTTPS origin, redirects included) and the same
// trusted certificates as the interface's requests.
class ScopedHttpGetter : public HttpGetter {
 public:
  ScopedHttpGetter(std::shared_ptr<const http::UrlScope> scope,
                   std::shared_ptr<const http::TlsTrust> trust);

  HttpResponse get(const std::string& url, const RequestOptions& options,
                   const DownloadEvents* events) override;
  void cancel_all() override;

 private:
  std::shared_ptr<const http::UrlScope> scope_;
  std::shared_ptr<const http::TlsTrust> trust_;
  std::mutex mutex_;
  bool stopped_ = false;
  std::set<std::shared_ptr<http::Transfer>> active_;
};

}  // namespace corvane::updater
