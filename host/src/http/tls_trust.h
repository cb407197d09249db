#pragma once

#include <memory>
#include <string>
#include <string_view>

typedef void CURL;

namespace corvane::http {

// Certificates trusted in addition to the system store (the local server's
// CA in a development build). Parsed once; shared by every transfer.
class TlsTrust {
 public:
  // Throws std::runtime_error when `pem` holds text but no certificate.
  explicit TlsTrust(std::string_view pem);
  ~TlsTrust();
  TlsTrust(const TlsTrust&) = delete;
  TlsTrust& operator=(const TlsTrust&) = delete;

  std::size_t size() const;
  // Makes `curl` trust these certificates besides the system store.
  void apply(CURL* curl) const;

  struct Certificates;

 private:
  std::unique_ptr<Certificates> certs_;
};

}  // namespace corvane::http
