/*
 * Reads a release manifest at two depths, either the version alone or the whole document with one
 * platform's package. Both start with parse_document and version_of, so they agree on what a valid
 * manifest version is. The small helpers check presence and type before a value is read, which
 * turns malformed input into a ManifestError.
 */
#include "updater/manifest.h"

#include <nlohmann/json.hpp>

namespace corvane::updater {
namespace {

using nlohmann::json;

// The result refers into `object`, so the document must outlive it. `where` only names the
// container in the error text.
const json& member(const json& object, const char* name, const char* where) {
  const auto it = object.find(name);
  if (it == object.end()) throw ManifestError(std::string(where) + " has no \"" + name + "\"");
  return *it;
}

std::string text_member(const json& object, const char* name, const char* where) {
  const auto& value = member(object, name, where);
  // An empty string is refused with the same error as a wrong type, so a package cannot come out
  // with an empty url or signature.
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
    throw ManifestError(std::string(where) + " member \"" + name + "\" is not a text");
  }
  return value.get<std::string>();
}

std::string optional_text(const json& object, const char* name) {
  const auto it = object.find(name);
  // An explicit null counts as absent and gives an empty string, while a number or an object is
  // still an error.
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string())
    throw ManifestError(std::string("manifest member \"") + name + "\" is not a text");
  return it->get<std::string>();
}

json parse_document(std::string_view json_text) {
  // The final false makes a syntax error yield a discarded value instead of a library exception.
  json doc = json::parse(json_text.begin(), json_text.end(), nullptr, false);
  if (doc.is_discarded()) throw ManifestError("manifest is not valid JSON");
  if (!doc.is_object()) throw ManifestError("manifest is not a JSON object");
  return doc;
}

SemVer version_of(const json& doc, std::string& text) {
  // Stored before parsing so that the error can quote it. The caller also keeps this spelling, so
  // "v0.2.0" stays "v0.2.0" in version_text.
  text = text_member(doc, "version", "manifest");
  const auto version = parse_semver(text);
  if (!version) throw ManifestError("manifest version \"" + text + "\" is not a semantic version");
  return *version;
}

}  // namespace

SemVer manifest_version(std::string_view json_text) {
  std::string text;
  return version_of(parse_document(json_text), text);
}

std::string_view current_platform() {
#if defined(_WIN32)
  constexpr std::string_view os = "windows";
#elif defined(__APPLE__)
  constexpr std::string_view os = "darwin";
#else
  constexpr std::string_view os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  constexpr std::string_view arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  constexpr std::string_view arch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  constexpr std::string_view arch = "i686";
#else
  constexpr std::string_view arch = "unknown";
#endif
  // The returned view needs storage that outlasts the call, hence the static string.
  static const std::string platform = std::string(os) + "-" + std::string(arch);
  return platform;
}

Manifest parse_manifest(std::string_view json_text, std::string_view platform) {
  const json doc = parse_document(json_text);
  Manifest m;
  m.version = version_of(doc, m.version_text);
  m.notes = optional_text(doc, "notes");
  m.pub_date = optional_text(doc, "pub_date");
  m.raw_json = std::string(json_text);

  const auto& platforms = member(doc, "platforms", "manifest");
  if (!platforms.is_object()) throw ManifestError("manifest member \"platforms\" is not an object");
  const auto entry = platforms.find(std::string(platform));
  if (entry == platforms.end()) {
    throw ManifestError("manifest has no package for " + std::string(platform));
  }
  if (!entry->is_object())
    throw ManifestError("manifest entry for " + std::string(platform) + " is not an object");
  m.package.url = text_member(*entry, "url", "platform entry");
  m.package.signature = text_member(*entry, "signature", "platform entry");
  return m;
}

}  // namespace corvane::updater
