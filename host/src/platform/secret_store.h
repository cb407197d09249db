#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The system keyring (Secret Service on Linux). Values are never logged.
namespace corvane::platform {

class SecretStore {
 public:
  // `error` is empty on success. Callbacks run on the main thread.
  using LookupDone = std::function<void(std::optional<std::string> value, std::string error)>;
  using Done = std::function<void(std::string error)>;

  // `application` scopes every entry (the application identifier).
  explicit SecretStore(std::string application);
  ~SecretStore();
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  void lookup(const std::string& key, LookupDone done);
  void store(const std::string& key, const std::string& value, Done done);
  void remove(const std::string& key, Done done);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::platform
