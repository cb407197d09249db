/*
 * Starts the workspace server from the command line and blocks in run() until SIGINT or SIGTERM
 * makes the watcher thread call stop(). Exit status is 0 after a normal stop, 1 for an exception
 * and 2 for bad options.
 */
#include <csignal>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/server.h"

int main(int argc, char** argv) {
  workspace::ServerOptions options;
  if (auto err = workspace::parse_options({argv + 1, argv + argc}, options)) {
    std::cerr << "workspace-server: " << *err << "\n";
    return 2;
  }

  // Signals are taken by a watcher thread (sigwait) so that shutdown runs in
  // ordinary code, not in a signal handler.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Must precede the server: new threads inherit the mask, and an unblocked thread could take the
  // signal in place of sigwait().
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a closed connection then returns an error and does not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    workspace::WorkspaceServer server(options);
    std::thread watcher([&server, signals] {
      int sig = 0;
      sigwait(&signals, &sig);
      server.stop();
    });
    watcher.detach();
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
