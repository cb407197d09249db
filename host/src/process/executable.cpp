/*
 * Keeps one program path under a mutex and registers a single exit handler that replaces the
 * process with that program. A repeated request changes only the path.
 */
#include "process/executable.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/program.h"

namespace corvane::process {
namespace {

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
    // Works on a copy, so the mutex is not held while the process is being replaced.
    platform::exec_program(program);
  } catch (const platform::RestartError& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
}

}  // namespace

void restart_at_exit(const std::filesystem::path& program) {
  std::lock_guard lock(restart_mutex);
  const bool first = restart_program.empty();
  restart_program = program.string();
  if (first) std::atexit(restart_now);
}

}  // namespace corvane::process
