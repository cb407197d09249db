#if !defined(__linux__)

#include "updater/install.h"

namespace corvane::updater {

// Only the Linux build replaces its own program; other builds refuse clearly
// instead of pretending to install.
void install_program(const std::filesystem::path&, std::span<const std::uint8_t>) {
  throw InstallError("installing updates is not supported on this platform");
}

}  // namespace corvane::updater

#endif
