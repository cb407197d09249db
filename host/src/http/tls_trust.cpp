/*
 * Parses extra CA certificates once and adds them to the certificate store of each TLS context
 * that libcurl sets up for a handle passed to apply. The parsed list does not change after
 * construction, so transfers share it without a lock.
 */
#include "http/tls_trust.h"

#include <stdexcept>
#include <vector>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace corvane::http {

struct TlsTrust::Certificates {
  struct Free {
    void operator()(X509* cert) const { X509_free(cert); }
  };
  std::vector<std::unique_ptr<X509, Free>> list;
};

namespace {
CURLcode add_to_context(CURL*, void* ssl_ctx, void* data) {
  const auto* certs = static_cast<const TlsTrust::Certificates*>(data);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (const auto& cert : certs->list) {
    // A certificate the store already holds is not an error.
    X509_STORE_add_cert(store, cert.get());
  }
  return CURLE_OK;
}
}  // namespace

TlsTrust::TlsTrust(std::string_view pem) : certs_(std::make_unique<Certificates>()) {
  if (pem.empty()) return;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  if (!bio) throw std::bad_alloc();
  // Reads one PEM block after another; the first that yields no certificate, normally the end of
  // the text, stops the loop.
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    certs_->list.emplace_back(cert);
  }
  // Reaching the end leaves an error in OpenSSL's queue for this thread, where a later TLS call
  // could mistake it for its own.
  ERR_clear_error();
  if (certs_->list.empty()) throw std::runtime_error("the extra CA file holds no PEM certificate");
}

TlsTrust::~TlsTrust() = default;

std::size_t TlsTrust::size() const { return certs_->list.size(); }

void TlsTrust::apply(CURL* curl) const {
  if (certs_->list.empty()) return;
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &add_to_context);
  // curl stores the bare pointer, so this object must outlive the handle's transfer.
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, certs_.get());
}

}  // namespace corvane::http
