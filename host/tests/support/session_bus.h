#pragma once

// Helpers for tests that start desktop services of their own: child
// processes on pipes, and waiting for a name on the session bus.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <glib.h>

namespace corvane::testing {

// A child process with its stdin and stdout on pipes.
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;

  static Child spawn(const std::vector<std::string>& argv) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return {};
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1], null}) close(fd);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    child.in = to_child[1];
    child.out = from_child[0];
    return child;
  }

  std::string read_line() const {
    std::string line;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
    close(in);
    close(out);
  }
};

inline bool on_path(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Waits (at most about ten seconds) until `name` has an owner on the
// session bus.
inline bool wait_for_bus_name(const char* name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  bool owned = false;
  for (int attempt = 0; attempt < 200 && !owned; ++attempt) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (reply != nullptr) {
      gboolean has_owner = FALSE;
      g_variant_get(reply, "(b)", &has_owner);
      g_variant_unref(reply);
      owned = has_owner;
    }
    if (!owned) g_usleep(50 * 1000);
  }
  g_object_unref(bus);
  return owned;
}

// Stops a child however the test ends.
struct ChildStopper {
  Child& child;
  ~ChildStopper() { child.stop(); }
};

}  // namespace corvane::testing
