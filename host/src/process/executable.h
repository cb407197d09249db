#pragma once

#include <filesystem>
#include <stdexcept>

namespace corvane::process {

class RestartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The path of the program this process runs, read once (the first call
// should come at start-up, before an update can replace the file).
const std::filesystem::path& current_executable();

// Checks that `program` exists and may be executed; throws RestartError.
void check_executable(const std::filesystem::path& program);

// Replaces this process with a fresh run of `program`, without arguments.
// Returns only by throwing RestartError.
[[noreturn]] void exec_program(const std::filesystem::path& program);

// Arranges for this process to turn into a fresh run of `program` when it
// exits normally (after main() returns and the host has shut down cleanly).
void restart_at_exit(const std::filesystem::path& program);

}  // namespace corvane::process
