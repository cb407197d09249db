#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

// The running program itself: where it lives and how it starts afresh.
namespace corvane::platform {

class RestartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The path of the program this process runs, read once (the first call
// should come at start-up, before an update can replace the file); empty
// when unknown.
const std::filesystem::path& current_executable();

// Checks that `program` exists and may be executed; throws RestartError.
void check_executable(const std::filesystem::path& program);

// Replaces this process with a fresh run of `program`, without arguments.
// Returns only by throwing RestartError.
[[noreturn]] void exec_program(const std::filesystem::path& program);

// The folder for this user's settings of the program `identifier`
// (e.g. ~/.config/<identifier>); not created.
std::filesystem::path user_config_dir(const std::string& identifier);

}  // namespace corvane::platform
