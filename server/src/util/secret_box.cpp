/*
 * Encrypts and authenticates strings under one key kept in a file. The constructor reads that key,
 * or creates it when the file does not exist; seal() and open() then share it. A sealed value is
 * base64url text of the nonce, the authentication tag and the ciphertext, and it opens only with
 * the key that sealed it.
 */
#include "util/secret_box.h"

#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "util/crypto.h"

namespace workspace {

SecretBox::SecretBox(const std::filesystem::path& key_file) {
  crypto::init();
  // The key's folder and the key are the server user's alone, also when an
  // older version left them open.
  std::error_code ec;
  std::filesystem::create_directories(key_file.parent_path(), ec);
  std::filesystem::permissions(key_file.parent_path(), std::filesystem::perms::owner_all, ec);
  if (std::filesystem::exists(key_file)) {
    std::filesystem::permissions(
        key_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    std::ifstream in(key_file, std::ios::binary);
    key_.assign(std::istreambuf_iterator<char>(in), {});
    // Stops here rather than making a new key, which could not open anything sealed before.
    if (key_.size() != crypto_secretbox_KEYBYTES) {
      throw std::runtime_error("key file " + key_file.string() + " is damaged");
    }
    return;
  }
  key_.resize(crypto_secretbox_KEYBYTES);
  crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key_.data()));
  // Written under a temporary name and renamed at the end, so a crash midway leaves no partial
  // file under the real name.
  auto tmp = key_file;
  tmp += ".tmp";
  {
    // The mode is narrowed before the key bytes are written, and the inner scope closes the file
    // before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    ::chmod(tmp.c_str(), 0600);
    out.write(key_.data(), static_cast<std::streamsize>(key_.size()));
    if (!out) throw std::runtime_error("cannot write key file " + tmp.string());
  }
  std::filesystem::rename(tmp, key_file);
}

std::string SecretBox::seal(std::string_view plaintext) const {
  // 24 bytes of nonce and 16 of tag come on top of the text: 10 bytes of plaintext make 50, or 67
  // characters once encoded.
  std::string buf(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plaintext.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(buf.data());
  // A fresh nonce for each call, since one must not repeat under the same key. It goes in front
  // because open() needs it.
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plaintext.data()), plaintext.size(),
                        out, reinterpret_cast<const unsigned char*>(key_.data()));
  return crypto::base64url_encode(buf);
}

std::optional<std::string> SecretBox::open(std::string_view sealed) const {
  auto raw = crypto::base64url_decode(sealed);
  // Also keeps the unsigned subtraction below from wrapping. Exactly 40 bytes is valid and opens
  // to an empty string.
  if (!raw || raw->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }
  const auto* in = reinterpret_cast<const unsigned char*>(raw->data());
  std::string out(raw->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  // Fails for another key or a changed byte, and gives the caller the same nullopt as malformed
  // text.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()),
                                 in + crypto_secretbox_NONCEBYTES,
                                 raw->size() - crypto_secretbox_NONCEBYTES, in,
                                 reinterpret_cast<const unsigned char*>(key_.data())) != 0) {
    return std::nullopt;
  }
  return out;
}

}  // namespace workspace
