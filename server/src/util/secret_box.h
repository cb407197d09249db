#pragma once

// Authenticated encryption of secrets kept at rest (TOTP secrets, API keys)
// with a key generated once per data folder (<data>/keys/master.key, 0600).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace workspace {

class SecretBox {
 public:
  // Loads the key file, creating it when missing. Throws on I/O errors.
  explicit SecretBox(const std::filesystem::path& key_file);
  // Base64 text of nonce + ciphertext.
  std::string seal(std::string_view plaintext) const;
  // Nothing when the text was not sealed with this key or was altered.
  std::optional<std::string> open(std::string_view sealed) const;

 private:
  std::string key_;
};

}  // namespace workspace
