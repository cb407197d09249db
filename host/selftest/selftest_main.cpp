// The self-test: the real host, the real built interface, a real window
// (under xvfb-run), and a local HTTPS server made for this run. Prints one
// line per check and ends with "N passed, N failed".
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <nlohmann/json.hpp>

#include "app/host_app.h"
#include "bridge/plugin.h"
#include "config/app_config.h"
#include "selftest_script.h"
#include "testing/https_test_server.h"

namespace {

struct Result {
  std::string name;
  bool ok;
  std::string detail;
};

struct Results {
  std::mutex mutex;
  std::vector<Result> list;
  bool finished = false;
  void add(Result r) {
    std::lock_guard lock(mutex);
    list.push_back(std::move(r));
  }
};

// "plugin:selftest|report" and the test-only exit command "plugin:selftest|exit".
class SelftestPlugin final : public corvane::bridge::Plugin {
 public:
  SelftestPlugin(Results& results, std::function<void()> quit)
      : results_(results), quit_(std::move(quit)) {}
  std::string_view name() const override { return "selftest"; }
  void handle(std::string_view command, const corvane::bridge::Invocation& call,
              corvane::bridge::Responder reply) override {
    if (command == "report") {
      const auto* ok = call.find("ok");
      results_.add({call.string_arg("name"), ok != nullptr && ok->is_boolean() && ok->get<bool>(),
                    call.find("detail") ? call.string_arg("detail") : ""});
      reply.resolve();
    } else if (command == "exit") {
      {
        std::lock_guard lock(results_.mutex);
        results_.finished = true;
      }
      reply.resolve();
      quit_();
    } else {
      reply.reject("unknown self-test command");
    }
  }

 private:
  Results& results_;
  std::function<void()> quit_;
};

std::string base64(const std::string& text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A release-signing public key of this run only (in the build setting's
// form), so the interface's update check goes as far as the network.
std::string throwaway_update_key() {
  std::string raw = "Ed";
  unsigned char random[40];
  RAND_bytes(random, sizeof random);
  raw.append(reinterpret_cast<const char*>(random), sizeof random);
  return base64("untrusted comment: minisign public key of a self-test run\n" + base64(raw) + "\n");
}

// Child processes of this one whose name starts with `prefix`.
int children_named(const std::string& prefix) {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  const auto self = std::to_string(getpid());
  while (dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    std::string state, ppid;
    std::istringstream rest(line.substr(close + 2));
    rest >> state >> ppid;
    if (ppid == self && state != "Z" && name.starts_with(prefix)) ++count;
  }
  closedir(proc);
  return count;
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  Results results;
  int status = 0;
  {
    corvane::testing::HttpsTestServer server;
    server.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    server.server().Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/hello", 302);
    });
    server.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "application/octet-stream");
    });
    std::atomic<int> manifest_requests{0};
    server.server().Get("/download/latest.json",
                        [&manifest_requests](const httplib::Request&, httplib::Response& res) {
                          ++manifest_requests;
                          res.status = 404;
                        });
    server.server().Get("/selftest/manifest-requests",
                        [&manifest_requests](const httplib::Request&, httplib::Response& res) {
                          res.set_content(std::to_string(manifest_requests.load()), "text/plain");
                        });
    // The sign-in endpoints, enough for the interface's own sign-in flow to
    // run through hostFetch: a form POST, a redirect whose final address
    // carries the code, and the code's exchange (refused here).
    std::mutex signin_mutex;
    nlohmann::json signin = nlohmann::json::object();
    server.server().Post(
        "/oauth/authorize", [&](const httplib::Request& req, httplib::Response& res) {
          {
            std::lock_guard lock(signin_mutex);
            signin["authorize"] = {{"contentType", req.get_header_value("Content-Type")},
                                   {"username", req.get_param_value("username")},
                                   {"method", req.get_param_value("code_challenge_method")}};
          }
          res.set_redirect(
              "/auth/callback?code=selftest-code&state=" + req.get_param_value("state"), 302);
        });
    server.server().Get("/auth/callback", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!doctype html><title>corvane</title>", "text/html");
    });
    server.server().Post("/oauth/token", [&](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(signin_mutex);
        signin["token"] = {{"code", req.get_param_value("code")},
                           {"verifier", !req.get_param_value("code_verifier").empty()}};
      }
      res.status = 400;
      res.set_content(R"({"error":"invalid_grant"})", "application/json");
    });
    server.server().Get("/selftest/signin", [&](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(signin_mutex);
      res.set_content(signin.dump(), "application/json");
    });
    server.start();

    std::function<void()> quit;
    corvane::app::HostHooks hooks;
    hooks.server_url = server.base_url();
    hooks.extra_ca_pem = server.certificate_pem();
    hooks.extra_grants = {"plugin:selftest|report", "plugin:selftest|exit"};
    hooks.extra_plugins.push_back([&results, &quit](corvane::bridge::PluginContext& context) {
      quit = context.quit;
      return std::make_unique<SelftestPlugin>(results, context.quit);
    });
    hooks.page_scripts_at_end.push_back(kSelftestScript);

    // A run that never reports back must still end.
    std::mutex watchdog_mutex;
    std::condition_variable watchdog_wake;
    bool host_done = false;
    std::thread watchdog([&] {
      std::unique_lock lock(watchdog_mutex);
      if (!watchdog_wake.wait_for(lock, std::chrono::seconds(45), [&] { return host_done; }) &&
          quit) {
        quit();
      }
    });

    std::string error;
    auto config = corvane::config::build_app_config();
    config.updater.public_key = throwaway_update_key();
    status = corvane::app::run_host(config, {}, std::move(hooks), error);
    {
      std::lock_guard lock(watchdog_mutex);
      host_done = true;
    }
    watchdog_wake.notify_all();
    watchdog.join();
    if (status != 0) std::cerr << "error while running the corvane desktop app: " << error << "\n";
    results.add({"the host starts and its window closes cleanly", status == 0, error});
    {
      std::lock_guard lock(results.mutex);
      if (!results.finished)
        results.list.push_back({"the test script ran to its end", false, "timed out"});
    }
  }

  // The web process ends before the host leaves main(); the network process
  // follows on its own once this process exits and its connection closes.
  int left = 0;
  for (int i = 0; i < 100 && (left = children_named("WebKitWebProces")) > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  results.add({"no web process is left behind", left == 0, std::to_string(left) + " left"});

  int passed = 0;
  int failed = 0;
  for (const auto& r : results.list) {
    (r.ok ? passed : failed)++;
    std::cout << (r.ok ? "PASS " : "FAIL ") << r.name
              << (r.detail.empty() ? "" : " (" + r.detail + ")") << "\n";
  }
  std::cout << passed << " passed, " << failed << " failed" << std::endl;
  curl_global_cleanup();
  return failed == 0 && passed > 0 ? 0 : 1;
}
