/*
 * Keeps a small local certificate authority and a server certificate on disk and hands back their
 * paths. ensure_tls_files loads what is there, tests it and rebuilds only what fails; a new
 * authority forces a new server pair, since the old one was signed with the old key. Certificates
 * are built and signed in memory, then written to a temporary name and renamed into place. A key
 * or certificate that cannot be read counts as absent, while a failure to generate, sign or write
 * one throws.
 */
#include "http/tls.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace workspace {

namespace {

// One deleter serves all the handle types through overloads. unique_ptr calls it only for a
// non-null pointer, so fclose is never given null.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(FILE* f) const { std::fclose(f); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Free>;
using CertPtr = std::unique_ptr<X509, Free>;
using FilePtr = std::unique_ptr<FILE, Free>;

// Takes the earliest entry of OpenSSL's error queue as the detail; with an empty queue the message
// ends after `what`.
[[noreturn]] void fail(const std::string& what) {
  unsigned long err = ERR_get_error();
  char buf[256] = {0};
  if (err) ERR_error_string_n(err, buf, sizeof buf);
  throw std::runtime_error("TLS set-up failed: " + what + (err ? std::string(": ") + buf : ""));
}

KeyPtr new_key() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) fail("cannot generate a key");
  return key;
}

// The context carries both certificates because key identifiers are computed from them: "hash"
// from the subject's public key, "keyid" from the issuer. The public key must therefore be set on
// cert before this is called.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, Free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  if (!ext || !X509_add_ext(cert, ext.get(), -1)) fail("cannot add a certificate extension");
}

// A null issuer_cert gives a self-signed authority, anything else a server certificate; a null
// issuer_key signs with the certificate's own key.
CertPtr new_cert(EVP_PKEY* key, const char* common_name, long days, X509* issuer_cert,
                 EVP_PKEY* issuer_key) {
  CertPtr cert(X509_new());
  if (!cert) fail("out of memory");
  // The field counts from zero: 2 stands for X.509 version 3, which extensions need.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  FILE* urandom = std::fopen("/dev/urandom", "rb");
  if (!urandom || std::fread(serial, 1, sizeof serial, urandom) != sizeof serial) {
    if (urandom) std::fclose(urandom);
    fail("cannot read random bytes");
  }
  std::fclose(urandom);
  // Keeps the encoded serial within 16 bytes: a first byte of 0x80 or more would need a zero byte
  // before it to stay positive. 0x9c becomes 0x1c.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("corvane local server"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // Must follow the subject entries, because a self-signed certificate copies its own subject as
  // the issuer name.
  X509* issuer = issuer_cert ? issuer_cert : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));
  if (!issuer_cert) {
    // With pathlen:0 the authority can sign end certificates but no further authorities below it.
    add_ext(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    add_ext(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  } else {
    add_ext(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_ext(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
    add_ext(cert.get(), issuer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    add_ext(cert.get(), issuer, NID_subject_key_identifier, "hash");
    add_ext(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last, as the signature covers every field and extension set above.
  if (!X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256())) {
    fail("cannot sign a certificate");
  }
  return cert;
}

FilePtr open_for_write(const std::filesystem::path& path, bool secret) {
  FilePtr f(std::fopen(path.c_str(), "wb"));
  if (!f) throw std::runtime_error("cannot write " + path.string());
  // The mode is narrowed while the file is still empty, before the caller writes the key.
  if (secret) ::chmod(path.c_str(), 0600);
  return f;
}

void write_key(const std::filesystem::path& path, EVP_PKEY* key) {
  auto tmp = path;
  tmp += ".tmp";
  {
    // The block closes the file, and so flushes it, before the rename puts it in the old key's
    // place.
    auto f = open_for_write(tmp, true);
    if (!PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) {
      fail("cannot write a key");
    }
  }
  std::filesystem::rename(tmp, path);
}

void write_cert(const std::filesystem::path& path, X509* cert) {
  auto tmp = path;
  tmp += ".tmp";
  {
    auto f = open_for_write(tmp, false);
    if (!PEM_write_X509(f.get(), cert)) fail("cannot write a certificate");
  }
  std::filesystem::rename(tmp, path);
}

KeyPtr read_key(const std::filesystem::path& path) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return nullptr;
  return KeyPtr(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
}

CertPtr read_cert(const std::filesystem::path& path) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return nullptr;
  return CertPtr(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
}

// True when the certificate is still valid 30 days from now.
bool fresh(X509* cert) {
  // A 397-day server certificate is thus replaced by the first call after day 367. X509_cmp_time
  // returns 0 on error, which also counts as not fresh.
  time_t limit = time(nullptr) + 30 * 24 * 3600;
  return X509_cmp_time(X509_get0_notAfter(cert), &limit) > 0;
}

}  // namespace

TlsFiles ensure_tls_files(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
  TlsFiles files{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  auto ca_key_path = dir / "ca.key";

  KeyPtr ca_key = read_key(ca_key_path);
  CertPtr ca_cert = read_cert(files.ca_cert);
  bool new_ca = false;
  if (!ca_key || !ca_cert || !fresh(ca_cert.get()) ||
      X509_check_private_key(ca_cert.get(), ca_key.get()) != 1) {
    ca_key = new_key();
    ca_cert = new_cert(ca_key.get(), "corvane local CA", 3650, nullptr, nullptr);
    // If a run stops between these two writes, the new key does not match the old certificate, and
    // the check above rebuilds both next time.
    write_key(ca_key_path, ca_key.get());
    write_cert(files.ca_cert, ca_cert.get());
    new_ca = true;
  }

  KeyPtr server_key = read_key(files.server_key);
  CertPtr server_cert = read_cert(files.server_cert);
  // The last test catches a server certificate signed by some other authority than the one loaded
  // here.
  bool ok = !new_ca && server_key && server_cert && fresh(server_cert.get()) &&
            X509_check_private_key(server_cert.get(), server_key.get()) == 1 &&
            X509_verify(server_cert.get(), X509_get0_pubkey(ca_cert.get())) == 1;
  if (!ok) {
    server_key = new_key();
    server_cert = new_cert(server_key.get(), "localhost", 397, ca_cert.get(), ca_key.get());
    write_key(files.server_key, server_key.get());
    write_cert(files.server_cert, server_cert.get());
  }
  return files;
}

}  // namespace workspace
