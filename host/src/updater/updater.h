#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "updater/manifest.h"
#include "updater/minisign.h"

namespace corvane::updater {

// Any failure of a check, download or install; the message says which step.
class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Optional settings of one updater request.
struct RequestOptions {
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::chrono::milliseconds> timeout;
};

// Download progress, reported from the downloading thread.
struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

struct HttpResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// How the updater reaches the server: a GET through the host's scoped HTTP
// client. Throws on transport failures and refused URLs; HTTP error statuses
// come back as responses. `events` may be null.
class HttpGetter {
 public:
  virtual ~HttpGetter() = default;
  virtual HttpResponse get(const std::string& url, const RequestOptions& options,
                           const DownloadEvents* events) = 0;
  // Aborts requests in flight and refuses new ones (the host is closing).
  virtual void cancel_all() {}
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string public_key;  // Base64 of the two-line minisign public key
  std::string current_version;
  std::string platform;
  std::filesystem::path install_target;  // the installed program
};

// A newer release found by a check.
struct Release {
  Manifest manifest;
  std::string current_version;
};

// Check, download, verify and install, each step on the calling thread.
class Updater {
 public:
  // Throws UpdateError when the public key (if any) or the current version is
  // unusable. Without a public key, checks work but nothing verifies.
  Updater(UpdaterSettings settings, std::shared_ptr<HttpGetter> http);

  // Reads the manifest from the first endpoint that answers; nullopt unless
  // it names a version above the current one.
  std::optional<Release> check(const RequestOptions& options) const;

  // Downloads this platform's package and verifies it; returns its bytes.
  std::vector<std::uint8_t> download(const Release& release, const RequestOptions& options,
                                     const DownloadEvents& events) const;

  // Verifies `package` again and installs it over the installed program.
  void install(const Release& release, std::span<const std::uint8_t> package) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  void verify(const Release& release, std::span<const std::uint8_t> package) const;

  UpdaterSettings settings_;
  std::shared_ptr<HttpGetter> http_;
  std::optional<MinisignPublicKey> key_;
  SemVer current_;
};

}  // namespace corvane::updater
