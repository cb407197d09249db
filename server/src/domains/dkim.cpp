/*
 * Creates, stores and looks up the DKIM keys of domains and signs outgoing messages with them. A
 * generated pair goes into the dkim_keys table with its private half sealed. For outgoing mail,
 * dkim_sign_message finds the current key by the sender's domain, opens it and hands it to
 * dkim_sign_with, which drives libopendkim. Signing never blocks a message by itself:
 * dkim_sign_with reports a refusal as nothing, and dkim_sign_message then falls back to the text
 * it was given.
 */
#include "domains/dkim.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <iostream>
#include <memory>
#include <stdexcept>

#include "domains/opendkim.h"
#include "store/database.h"
#include "store/users.h"
#include "util/crypto.h"

namespace workspace::domains {

namespace {

// The table itself doesn't limit a domain to one row with current = 1; create_dkim_key keeps that
// rule, and the lookups here rely on it. The private_key column holds the sealed text, not PEM.
workspace::MigrationRegistrar domains1("domains", 1, R"sql(
CREATE TABLE dkim_keys (
  domain TEXT NOT NULL,
  selector TEXT NOT NULL,
  private_key TEXT NOT NULL,
  public_key TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  current INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (domain, selector)
);
)sql");

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The bytes belong to the BIO, so they are copied into a string that outlives it. An empty BIO
// gives an empty string.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

// Every line ending as CRLF, as mail travels and as DKIM canonicalises it.
std::string crlf_lines(const std::string& text) {
  std::string out;
  // The extra fortieth leaves room for the added CRs. Text with shorter lines merely makes the
  // string grow again.
  out.reserve(text.size() + text.size() / 40);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only a bare LF gains a CR, so text that already uses CRLF passes unchanged: "a\nb\r\n"
    // becomes "a\r\nb\r\n".
    if (c == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += c;
  }
  return out;
}

struct LibDeleter {
  void operator()(DKIM_LIB* lib) const { dkim_close(lib); }
};
struct DkimDeleter {
  void operator()(DKIM* dkim) const { dkim_free(dkim); }
};

}  // namespace

KeyPair generate_rsa_key() {
  Pkey key(EVP_RSA_gen(2048), EVP_PKEY_free);
  if (!key) throw std::runtime_error("RSA key generation failed");
  Bio priv(BIO_new(BIO_s_mem()), BIO_free);
  if (!priv ||
      PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw std::runtime_error("writing the private key failed");
  // With a null pointer passed in, i2d_PUBKEY allocates the buffer itself. It has to be released
  // with OPENSSL_free, after the bytes are copied.
  unsigned char* der = nullptr;
  int n = i2d_PUBKEY(key.get(), &der);
  if (n <= 0) throw std::runtime_error("writing the public key failed");
  std::string public_der(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return {bio_text(priv.get()), crypto::base64_encode(public_der)};
}

std::optional<DkimKey> current_dkim_key(App& app, const std::string& domain) {
  auto row = app.db().query_one(
      "SELECT domain, selector, public_key, created_at FROM dkim_keys"
      " WHERE domain = ? AND current = 1",
      domain);
  if (!row) return std::nullopt;
  return DkimKey{row->text(0), row->text(1), row->text(2), row->int64(3)};
}

DkimKey create_dkim_key(App& app, const std::string& domain) {
  KeyPair pair = generate_rsa_key();
  // Selectors sort by age and never repeat: the time, then a random tail.
  DkimKey key{domain, "cv" + std::to_string(app.now()) + crypto::random_id(4), pair.public_base64,
              app.now()};
  // Clearing the old mark comes before the insert, so the new row ends up as the only current one.
  // Outside a transaction, a failed insert would leave the domain without a current key.
  app.db().execute("UPDATE dkim_keys SET current = 0 WHERE domain = ?", domain);
  app.db().execute(
      "INSERT INTO dkim_keys (domain, selector, private_key, public_key, created_at, current)"
      " VALUES (?, ?, ?, ?, ?, 1)",
      key.domain, key.selector, app.secret_box().seal(pair.private_pem), key.public_key,
      key.created_at);
  return key;
}

void remove_dkim_keys(App& app, const std::string& domain) {
  app.db().execute("DELETE FROM dkim_keys WHERE domain = ?", domain);
}

DnsRecord dkim_record(const DkimKey& key) {
  return {key.selector + "._domainkey." + key.domain, "v=DKIM1; k=rsa; p=" + key.public_key};
}

std::optional<std::string> dkim_sign_with(const std::string& rfc822, const std::string& domain,
                                          const std::string& selector,
                                          const std::string& private_pem) {
  std::string message = crlf_lines(rfc822);
  // The first empty line ends the header. A message without one can't be split into fields and
  // body, so it is not signed.
  std::size_t end_of_header = message.find("\r\n\r\n");
  if (end_of_header == std::string::npos) return std::nullopt;

  // Declared before the signing handle and therefore destroyed after it: dkim_free has to run
  // before dkim_close.
  std::unique_ptr<DKIM_LIB, LibDeleter> lib(dkim_init(nullptr, nullptr));
  if (!lib) return std::nullopt;
  // Oversigning lists From once more than it occurs, so a second From added on the way breaks the
  // signature.
  const char* oversigned[] = {"From", nullptr};
  if (dkim_options(lib.get(), DKIM_OP_SETOPT, DKIM_OPTS_SIGNHDRS,
                   const_cast<char**>(kSignedHeaders), sizeof(char**)) != DKIM_STAT_OK ||
      dkim_options(lib.get(), DKIM_OP_SETOPT, DKIM_OPTS_OVERSIGNHDRS,
                   const_cast<char**>(oversigned), sizeof(char**)) != DKIM_STAT_OK)
    return std::nullopt;

  DKIM_STAT status = DKIM_STAT_OK;
  // The -1 signs the whole body rather than a leading part of it, so text appended later does not
  // pass. The handle then expects its calls in order: header fields, end of header, body, end of
  // message, and last the signature.
  std::unique_ptr<DKIM, DkimDeleter> dkim(
      dkim_sign(lib.get(), reinterpret_cast<const unsigned char*>("corvane"), nullptr,
                reinterpret_cast<dkim_sigkey_t>(const_cast<char*>(private_pem.c_str())),
                reinterpret_cast<const unsigned char*>(selector.c_str()),
                reinterpret_cast<const unsigned char*>(domain.c_str()), DKIM_CANON_RELAXED,
                DKIM_CANON_RELAXED, DKIM_SIGN_RSASHA256, -1, &status));
  if (!dkim || status != DKIM_STAT_OK) return std::nullopt;

  // One call per header field, continuation lines included.
  std::size_t at = 0;
  // Keeps the last field's CRLF inside the range, so the search for a line end below always
  // succeeds. In "A: 1\r\n\r\nHi" end_of_header is 4, header_end is 6 and the body starts at 8.
  std::size_t header_end = end_of_header + 2;
  while (at < header_end) {
    std::size_t field_end = at;
    // Takes one line, then goes on while the next starts with a space or tab. "To: a,\r\n b\r\n"
    // is thus a single field.
    do {
      std::size_t eol = message.find("\r\n", field_end);
      field_end = eol + 2;
    } while (field_end < header_end && (message[field_end] == ' ' || message[field_end] == '\t'));
    // Drops the field's final CRLF but keeps those inside a folded field.
    std::string field = message.substr(at, field_end - 2 - at);
    if (dkim_header(dkim.get(), reinterpret_cast<unsigned char*>(field.data()), field.size()) !=
        DKIM_STAT_OK)
      return std::nullopt;
    at = field_end;
  }
  if (dkim_eoh(dkim.get()) != DKIM_STAT_OK) return std::nullopt;
  std::string body = message.substr(end_of_header + 4);
  if (!body.empty() && dkim_body(dkim.get(), reinterpret_cast<unsigned char*>(body.data()),
                                 body.size()) != DKIM_STAT_OK)
    return std::nullopt;
  if (dkim_eom(dkim.get(), nullptr) != DKIM_STAT_OK) return std::nullopt;

  static constexpr char kField[] = "DKIM-Signature: ";
  unsigned char* value = nullptr;
  size_t length = 0;
  // The 16 characters of the field name, colon and space count towards the first line's width when
  // the library folds the value.
  if (dkim_getsighdr_d(dkim.get(), sizeof kField - 1, &value, &length) != DKIM_STAT_OK)
    return std::nullopt;
  std::string signature(reinterpret_cast<char*>(value), length);
  // Returns the CRLF text that was signed, not the caller's original, because the signature was
  // computed over these bytes.
  return std::string(kField) + crlf_lines(signature) + "\r\n" + message;
}

std::string dkim_sign_message(App& app, const std::string& sender, const std::string& rfc822) {
  std::string domain = domain_of(normalize_address(sender));
  if (domain.empty()) return rfc822;
  // The join makes verification a condition of signing: a key stored for a domain that is not
  // verified is not used.
  auto row = app.db().query_one(
      "SELECT k.selector, k.private_key FROM dkim_keys k JOIN domains d ON d.name = k.domain"
      " WHERE k.domain = ? AND k.current = 1 AND d.verified = 1",
      domain);
  if (!row) return rfc822;
  auto pem = app.secret_box().open(row->text(1));
  // Unlike a domain without a key, a key that cannot be opened is logged, since the mail then
  // leaves unsigned although signing was set up.
  if (!pem) {
    std::cerr << "workspace-server: the DKIM key of " << domain << " cannot be opened\n";
    return rfc822;
  }
  auto signed_message = dkim_sign_with(rfc822, domain, row->text(0), *pem);
  if (!signed_message) {
    std::cerr << "workspace-server: DKIM signing for " << domain << " failed\n";
    return rfc822;
  }
  return *signed_message;
}

}  // namespace workspace::domains
