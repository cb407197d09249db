/*
 * Forks and execs the server binary, finds its port by polling the log it writes, and keeps the
 * pid and port so a test can drive it over HTTP. kill_hard and stop both wait for the child and
 * clear the pid, so the destructor only stops a child that is still running. To restart on the
 * same data folder, end the first process and then construct a second object. sign_in_over runs
 * the authorization code flow with PKCE through a client the caller supplies.
 */
#pragma once

// The real server binary in a child process, for tests that stop it (SIGTERM
// or SIGKILL) and start it again on the same data folder, or measure it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_server.h"

namespace workspace::testing {

class ServerProcess {
 public:
  // Starts the binary on a port of its own choosing, read back from its log.
  ServerProcess(const std::filesystem::path& data, const std::filesystem::path& dist,
                std::vector<std::string> extra = {}) {
    std::string log = (data / "server.log").string();
    // A log left by an earlier run on this folder would still name the old port, and the loop
    // below could read it before the child truncates the file.
    std::filesystem::remove(log);
    pid_ = fork();
    if (pid_ == 0) {
      std::string listen = "127.0.0.1:0";
      // The open descriptor survives execv, so the server's stdout lands in the log that the
      // parent polls.
      FILE* out = freopen(log.c_str(), "w", stdout);
      (void)out;
      std::vector<std::string> args = {
          WORKSPACE_SERVER_BIN, "--http-listen", listen, "--data", data.string(), "--dist",
          dist.string(),        "--seed",        "demo"};
      args.insert(args.end(), extra.begin(), extra.end());
      // argv holds pointers into the strings of args, so args must not change from here on; execv
      // also needs the closing null.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(WORKSPACE_SERVER_BIN, argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
      // the parent test process.
      _exit(127);
    }
    static const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)");
    // Polls for up to 1200 * 50 ms, about a minute; if no listening line appears, port_ stays 0.
    for (int i = 0; i < 1200 && port_ == 0; ++i) {
      std::ifstream in(log);
      std::string text((std::istreambuf_iterator<char>(in)), {});
      std::smatch m;
      if (std::regex_search(text, m, listening)) port_ = std::stoi(m[1].str());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // SIGKILL: no chance to finish anything.
  void kill_hard() {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Once reaped, the pid may be given to another process, so it is cleared to keep the
    // destructor from signalling it.
    pid_ = -1;
  }
  // SIGTERM; returns the exit status.
  int stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // -1 means the child was ended by a signal instead of exiting by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~ServerProcess() {
    if (pid_ > 0) stop();
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    return c;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Signs in through the OAuth endpoints; {access, refresh} or empty strings.
inline std::pair<std::string, std::string> sign_in_over(httplib::Client& c, int port,
                                                        const std::string& user,
                                                        const std::string& password) {
  Pkce pkce = make_pkce();
  // The token request must repeat the redirect URI of the authorize request, so both use this one
  // string.
  std::string redirect = "http://127.0.0.1:" + std::to_string(port) + "/auth/callback";
  auto res = c.Post("/oauth/authorize", httplib::Params{{"response_type", "code"},
                                                        {"client_id", "web"},
                                                        {"redirect_uri", redirect},
                                                        {"scope", "openid email profile"},
                                                        {"state", "s"},
                                                        {"nonce", "n"},
                                                        {"code_challenge", pkce.challenge},
                                                        {"code_challenge_method", "S256"},
                                                        {"username", user},
                                                        {"password", password}});
  // Success is a redirect with the code in its query; any other status means the sign-in was
  // refused.
  if (!res || res->status != 302) return {};
  std::string location = res->get_header_value("Location");
  httplib::Params q;
  httplib::detail::parse_query_text(location.substr(location.find('?') + 1), q);
  auto t = c.Post("/oauth/token", httplib::Params{{"grant_type", "authorization_code"},
                                                  {"code", q.find("code")->second},
                                                  {"client_id", "web"},
                                                  {"redirect_uri", redirect},
                                                  {"code_verifier", pkce.verifier}});
  if (!t || t->status != 200) return {};
  auto body = nlohmann::json::parse(t->body);
  return {body["access_token"], body["refresh_token"]};
}

}  // namespace workspace::testing
