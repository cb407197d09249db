#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "updater/semver.h"

namespace corvane::updater {

class ManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// This platform's entry of a release manifest.
struct PlatformPackage {
  std::string url;
  std::string signature;  // Base64 of the `.minisig` text
};

// The release manifest the server publishes:
//   {"version": "0.2.0", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
struct Manifest {
  SemVer version;
  std::string version_text;  // as written in the manifest
  std::string notes;         // empty when absent
  std::string pub_date;      // empty when absent
  std::string raw_json;      // the manifest as received
  PlatformPackage package;   // the entry for the platform asked for
};

// The manifest key of the platform this program was built for, such as
// "linux-x86_64" or "windows-x86_64".
std::string_view current_platform();

// Reads only the manifest's version, so that a manifest naming no newer
// release is settled without requiring this platform's entry. Throws
// ManifestError like parse_manifest.
SemVer manifest_version(std::string_view json_text);

// Parses a manifest and picks the entry for `platform`. Throws ManifestError
// when the text is not JSON, a member is missing or of the wrong type, the
// version is not a semantic version, or the platform has no package.
Manifest parse_manifest(std::string_view json_text, std::string_view platform);

}  // namespace corvane::updater
