#pragma once

// DKIM keys of the verified domains and the signing of outgoing mail.
//
// A key is RSA 2048 (OpenSSL); its private half is kept sealed with the data
// folder's master key. A domain has one current key; rotation adds a new
// selector and signs with it from then on, older keys stay listed in the table
// (their DNS records keep validating mail already sent). Signing goes through
// libopendkim: relaxed/relaxed, rsa-sha256, the headers of kSignedHeaders with
// From oversigned.

#include <optional>
#include <string>

#include "app/app.h"

namespace workspace::domains {

struct DkimKey {
  std::string domain;
  std::string selector;
  std::string public_key;  // base64 DER SubjectPublicKeyInfo, as in "p="
  std::int64_t created_at = 0;
};

struct DnsRecord {
  std::string name;
  std::string value;
};

inline constexpr const char* kSignedHeaders[] = {
    "From",         "To",           "Cc",       "Subject",     "Date",       "Message-ID",
    "MIME-Version", "Content-Type", "Reply-To", "In-Reply-To", "References", nullptr};

// A fresh RSA 2048 key pair: the private key as PEM, the public key as base64
// DER. Throws std::runtime_error when OpenSSL fails.
struct KeyPair {
  std::string private_pem;
  std::string public_base64;
};
KeyPair generate_rsa_key();

// The current key of a domain, if any.
std::optional<DkimKey> current_dkim_key(App& app, const std::string& domain);
// Makes a new key under a new selector and makes it current. Call inside a
// transaction.
DkimKey create_dkim_key(App& app, const std::string& domain);
// Removes every key of a domain. Call inside a transaction.
void remove_dkim_keys(App& app, const std::string& domain);

// "<selector>._domainkey.<domain>" TXT "v=DKIM1; k=rsa; p=...".
DnsRecord dkim_record(const DkimKey& key);

// Signs a complete RFC 5322 message with the current key of the sender's
// domain, when that domain is verified and has one: the message comes back
// with a DKIM-Signature field in front (and CRLF line ends). Otherwise, or
// when signing fails, the message comes back unchanged.
std::string dkim_sign_message(App& app, const std::string& sender, const std::string& rfc822);

// Signs with a given key (PEM); nothing when libopendkim refuses.
std::optional<std::string> dkim_sign_with(const std::string& rfc822, const std::string& domain,
                                          const std::string& selector,
                                          const std::string& private_pem);

}  // namespace workspace::domains
