#pragma once

// Published desktop releases: GET /download/latest.json (the updater's
// release manifest) and GET /download/<file> (the signed packages), both
// served from the "releases" folder of the data folder, which
// scripts/sign-release.sh fills.

#include <filesystem>
#include <optional>
#include <string_view>

namespace workspace::releases {

// The file that /download/<name> serves, or nullopt when `name` is not a
// plain file name (no folders, no leading dot) or names no regular file.
std::optional<std::filesystem::path> release_file(const std::filesystem::path& data_dir,
                                                  std::string_view name);

}  // namespace workspace::releases
