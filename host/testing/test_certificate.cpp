#include "testing/test_certificate.h"

#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace corvane::testing {

struct TestCertificate::Impl {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

namespace {
void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("cannot make a certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}
}  // namespace

TestCertificate::TestCertificate() : impl_(std::make_unique<Impl>()) {
  impl_->key = EVP_EC_gen("P-256");
  if (impl_->key == nullptr) throw std::runtime_error("cannot generate a test key");
  impl_->cert = X509_new();
  X509_set_version(impl_->cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(impl_->cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(impl_->cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(impl_->cert), 24 * 3600);
  X509_set_pubkey(impl_->cert, impl_->key);
  X509_NAME* name = X509_get_subject_name(impl_->cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("corvane test server"), -1, -1,
                             0);
  X509_set_issuer_name(impl_->cert, name);
  add_extension(impl_->cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(impl_->cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_extension(impl_->cert, NID_ext_key_usage, "serverAuth");
  add_extension(impl_->cert, NID_subject_key_identifier, "hash");
  add_extension(impl_->cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  if (X509_sign(impl_->cert, impl_->key, EVP_sha256()) == 0) {
    throw std::runtime_error("cannot sign the test certificate");
  }
}

TestCertificate::~TestCertificate() {
  X509_free(impl_->cert);
  EVP_PKEY_free(impl_->key);
}

X509* TestCertificate::certificate() const { return impl_->cert; }
EVP_PKEY* TestCertificate::key() const { return impl_->key; }

std::string TestCertificate::pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, impl_->cert);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

}  // namespace corvane::testing
