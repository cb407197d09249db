/*
 * Finds the running executable through /proc, replaces the process with a fresh run of a program,
 * and works out the user's settings folder. Failed checks and failed starts are thrown as
 * RestartError, while an unknown path or folder comes back empty.
 */
#include "platform/program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace corvane::platform {
namespace {

std::filesystem::path read_own_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return path;
  return {};
}

}  // namespace

const std::filesystem::path& current_executable() {
  // Kept from the first call on, because the /proc link reads differently once the file has been
  // replaced on disk.
  static const std::filesystem::path path = read_own_path();
  return path;
}

void check_executable(const std::filesystem::path& program) {
  if (program.empty()) throw RestartError("restart failed: the program's path is unknown");
  if (::access(program.c_str(), X_OK) != 0) {
    throw RestartError("restart failed: cannot run " + program.string() + ": " +
                       std::strerror(errno));
  }
}

void exec_program(const std::filesystem::path& program) {
  // A successful execv discards this process's stdio buffers, so pending output must be written
  // first.
  std::fflush(nullptr);
  const std::string path = program.string();
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  ::execv(path.c_str(), argv);
  throw RestartError("restart failed: cannot run " + path + ": " + std::strerror(errno));
}

std::filesystem::path user_config_dir(const std::string& identifier) {
  // XDG base directories: $XDG_CONFIG_HOME, else ~/.config.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty value is ignored and falls through to HOME.
  if (config != nullptr && config[0] == '/') return std::filesystem::path(config) / identifier;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return std::filesystem::path(home) / ".config" / identifier;
}

}  // namespace corvane::platform
