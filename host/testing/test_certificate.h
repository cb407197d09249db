#pragma once

#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace corvane::testing {

// A self-signed certificate for 127.0.0.1 and localhost, made at run time so
// no key ever sits in the repository.
class TestCertificate {
 public:
  TestCertificate();
  ~TestCertificate();
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  X509* certificate() const;
  EVP_PKEY* key() const;
  // The certificate as PEM: what a client must trust to reach the server.
  std::string pem() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::testing
