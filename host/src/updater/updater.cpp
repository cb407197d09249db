/*
 * Finds, downloads and installs a newer release. check() yields a Release, download() fetches its
 * package, and install() hands the bytes to the platform. The last two both go through verify(),
 * which demands a newer version, a configured key and a matching signature. Failures of the HTTP
 * layer, the manifest or the signature reach the caller as UpdateError with some context added.
 */
#include "updater/updater.h"

#include "platform/program_install.h"
#include "updater/release.h"

namespace corvane::updater {
namespace {

bool is_success(long status) { return status >= 200 && status < 300; }

}  // namespace

Updater::Updater(UpdaterSettings settings, std::shared_ptr<HttpGetter> http)
    : settings_(std::move(settings)), http_(std::move(http)) {
  // Without a key nothing can be installed, but a check may still find
  // that nothing newer is published.
  if (!settings_.public_key.empty()) {
    try {
      key_ = parse_public_key_base64(settings_.public_key);
    } catch (const SignatureError& e) {
      throw UpdateError(std::string("the update public key is unusable: ") + e.what());
    }
  }
  const auto current = parse_semver(settings_.current_version);
  if (!current) throw UpdateError("the current version is not a semantic version");
  current_ = *current;
  // check() relies on this: with at least one endpoint, its final error has a cause to report.
  if (settings_.endpoints.empty()) throw UpdateError("no update endpoint is configured");
}

std::optional<Release> Updater::check(const RequestOptions& options) const {
  std::string last_error;
  for (const auto& endpoint : settings_.endpoints) {
    try {
      const auto response = http_->get(endpoint, options, nullptr);
      // "No content" is a definite answer that nothing is newer, so the remaining endpoints are
      // not asked.
      if (response.status == 204) return std::nullopt;
      if (!is_success(response.status)) {
        // Caught by the handler below, so an error status moves on to the next endpoint just as a
        // failed connection does.
        throw UpdateError("release manifest request answered " + std::to_string(response.status));
      }
      const std::string_view text(reinterpret_cast<const char*>(response.body.data()),
                                  response.body.size());
      // An equal or older version also ends the search. Build metadata does not count: with
      // "0.2.0" running, "0.2.0+5" is not newer.
      if (!(manifest_version(text) > current_)) return std::nullopt;
      auto manifest = parse_manifest(text, settings_.platform);
      return Release{std::move(manifest), settings_.current_version};
    } catch (const std::exception& e) {
      // Only the last endpoint's failure is kept for the final message.
      last_error = e.what();
    }
  }
  throw UpdateError("could not read the release manifest: " + last_error);
}

std::vector<std::uint8_t> Updater::download(const Release& release, const RequestOptions& options,
                                            const DownloadEvents& events) const {
  HttpResponse response;
  try {
    response = http_->get(release.manifest.package.url, options, &events);
  } catch (const std::exception& e) {
    throw UpdateError(std::string("could not download the update: ") + e.what());
  }
  if (!is_success(response.status)) {
    throw UpdateError("update download answered " + std::to_string(response.status));
  }
  // Bytes that fail the check are not returned to the caller.
  verify(release, response.body);
  return std::move(response.body);
}

void Updater::install(const Release& release, std::span<const std::uint8_t> package) const {
  // Checked again because the release and the bytes come in as separate arguments, and nothing
  // here shows that they came from download().
  verify(release, package);
  try {
    platform::install_program(settings_.install_target, package);
  } catch (const platform::InstallError& e) {
    throw UpdateError(std::string("could not install the update: ") + e.what());
  }
}

void Updater::verify(const Release& release, std::span<const std::uint8_t> package) const {
  // A release is never older than what runs, whatever produced it.
  if (!(release.manifest.version > current_)) {
    throw UpdateError("refusing version " + release.manifest.version_text + ": not newer than " +
                      settings_.current_version);
  }
  if (!key_) throw UpdateError("no update public key is configured");
  try {
    verify_package(*key_, release.manifest, settings_.platform, package);
  } catch (const SignatureError& e) {
    throw UpdateError(std::string("the update's signature is not valid: ") + e.what());
  }
}

}  // namespace corvane::updater
