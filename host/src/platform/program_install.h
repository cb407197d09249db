#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>

namespace corvane::platform {

class InstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Replaces the installed program at `target` with `package` (the new
// program's bytes). On Linux the bytes are written to a temporary file beside
// the target with the target's permissions, flushed to disk and renamed over
// it, so the target is at every moment either the old or the new program;
// on any failure the temporary file is removed and the old program stays.
// Throws InstallError.
void install_program(const std::filesystem::path& target, std::span<const std::uint8_t> package);

}  // namespace corvane::platform
