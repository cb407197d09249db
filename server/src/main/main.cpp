/*
 * Runs the workspace server as a process: answers a help request, parses the options, raises the
 * descriptor limit, then serves until a signal. The watcher thread turns SIGINT or SIGTERM into
 * stop(), which lets run() return on the main thread.
 */
#include <sys/resource.h>

#include <csignal>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "main/server.h"

namespace {
// Every open connection is a descriptor: take what the system allows.
void raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    // Raises the soft limit to the hard one, which needs no privilege. If it fails, the server
    // goes on with the old limit.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Looked for before parsing, so help works even beside an invalid option.
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::cout << workspace::usage_text();
      return 0;
    }
  }
  workspace::ServerOptions options;
  if (auto err = workspace::parse_options(args, options)) {
    std::cerr << "workspace-server: " << *err << "\n\n" << workspace::usage_text();
    return 2;
  }
  raise_open_file_limit();

  // Signals are taken by a watcher thread (sigwait) so that shutdown runs in
  // ordinary code, not in a signal handler.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before any thread exists, since threads inherit the mask. A signal arriving during
  // start-up stays pending until sigwait() takes it.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  try {
    workspace::WorkspaceServer server(options);
    std::thread watcher([&server, signals] {
      int sig = 0;
      sigwait(&signals, &sig);
      server.stop();
    });
    watcher.detach();
    // Dereferencing is sound here: the constructor has already thrown if this address did not
    // parse.
    auto host = workspace::split_listen(options.http_listen)->first;
    std::cout << "workspace-server listening on http://" << host << ":" << server.http_port();
    if (server.https_port()) {
      std::cout << " and https://" << workspace::split_listen(options.https_listen)->first << ":"
                << server.https_port();
    }
    std::cout << std::endl;
    server.run();
  } catch (const std::exception& e) {
    std::cerr << "workspace-server: " << e.what() << "\n";
    return 1;
  }
  std::cout << "workspace-server stopped" << std::endl;
  return 0;
}
