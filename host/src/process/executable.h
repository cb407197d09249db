#pragma once

#include <filesystem>

namespace corvane::process {

// Arranges for this process to turn into a fresh run of `program` when it
// exits normally (after main() returns and the host has shut down cleanly).
void restart_at_exit(const std::filesystem::path& program);

}  // namespace corvane::process
