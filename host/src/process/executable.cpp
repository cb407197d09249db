#include "process/executable.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace corvane::process {
namespace {

std::filesystem::path read_own_path() {
#if defined(__linux__)
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return path;
#endif
  return {};
}

std::mutex restart_mutex;
std::string restart_program;  // set once a restart is requested

void restart_now() {
  std::string program;
  {
    std::lock_guard lock(restart_mutex);
    program = restart_program;
  }
  if (program.empty()) return;
  try {
    exec_program(program);
  } catch (const RestartError& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
}

}  // namespace

const std::filesystem::path& current_executable() {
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
  std::fflush(nullptr);
  const std::string path = program.string();
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  ::execv(path.c_str(), argv);
  throw RestartError("restart failed: cannot run " + path + ": " + std::strerror(errno));
}

void restart_at_exit(const std::filesystem::path& program) {
  std::lock_guard lock(restart_mutex);
  const bool first = restart_program.empty();
  restart_program = program.string();
  if (first) std::atexit(restart_now);
}

}  // namespace corvane::process
