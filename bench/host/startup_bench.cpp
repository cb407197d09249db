// The desktop host for the start-up and memory benchmark: the product's own sources and
// embedded interface, plus a page script that reports when the sign-in form is painted. It
// prints "painted <CLOCK_REALTIME ns>" and closes its window when standard input ends.
#include <unistd.h>

#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <curl/curl.h>

#include "app/host_app.h"
#include "bridge/plugin.h"
#include "bridge/plugin_context.h"
#include "config/app_config.h"

namespace {

// After the form is in the document, two animation frames: the frame that shows it is drawn.
const char* const kPaintedScript = R"JS((() => {
  const host = window.__CORVANE_HOST__;
  if (!host) return;
  const look = () => {
    if (document.querySelector('input[type="password"]')) {
      requestAnimationFrame(() => requestAnimationFrame(() => host.invoke("plugin:bench|painted", {})));
      return;
    }
    setTimeout(look, 5);
  };
  look();
})();)JS";

long long realtime_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

class BenchPlugin final : public corvane::bridge::Plugin {
 public:
  explicit BenchPlugin(std::function<void()> quit) : quit_(std::move(quit)) {}
  ~BenchPlugin() override {
    if (waiter_.joinable()) waiter_.join();
  }
  std::string_view name() const override { return "bench"; }
  void handle(std::string_view command, const corvane::bridge::Invocation&,
              corvane::bridge::Responder reply) override {
    if (command != "painted") return reply.reject("unknown bench command");
    std::cout << "painted " << realtime_ns() << std::endl;
    reply.resolve();
    if (waiter_.joinable()) return;
    // The driver measures memory now, then closes standard input.
    waiter_ = std::thread([quit = quit_] {
      char byte = 0;
      while (read(STDIN_FILENO, &byte, 1) > 0) {
      }
      quit();
    });
  }

 private:
  std::function<void()> quit_;
  std::thread waiter_;
};

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  corvane::app::HostHooks hooks;
  hooks.extra_grants = {"plugin:bench|painted"};
  hooks.extra_plugins.push_back([](corvane::bridge::PluginContext& context) {
    return std::make_unique<BenchPlugin>(context.quit);
  });
  hooks.page_scripts_at_end.push_back(kPaintedScript);
  hooks.instance_name = "corvane-startup-bench-" + std::to_string(getpid());
  std::string error;
  const int status =
      corvane::app::run_host(corvane::config::build_app_config(), {}, std::move(hooks), error);
  if (status != 0) std::cerr << "startup bench: " << error << "\n";
  curl_global_cleanup();
  return status;
}
