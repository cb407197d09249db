// 64 MiB down and up through the host's HTTP commands, driven from the real
// interface page in a real window (the command sequence hostFetch makes:
// plugin:http|fetch, fetch_send, fetch_read_body), against the curl program
// fetching the same bytes from the same loopback HTTPS server. Prints MB/s
// and the ratio (target: at least 0.5).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "app/host_app.h"
#include "bridge/plugin.h"
#include "config/app_config.h"
#include "testing/https_test_server.h"

namespace {

// 67,108,864 bytes. The page script has the same size as its own constant MB; both must change
// together, because the rates are worked out from this one.
constexpr std::size_t kBytes = 64u << 20;
constexpr double kMiB = 1024.0 * 1024.0;

// Carries the page's timings from the plugin's "done" command to main, which reads them after
// run_host has returned.
struct Figures {
  std::mutex mutex;
  nlohmann::json page = nlohmann::json::object();
};

// Keeps a reference to the figures, so they must outlive the host that owns the plugin. Besides
// taking the results, it offers two commands without HTTP behind them, which show how much of the
// time the bridge itself costs.
class BenchPlugin final : public corvane::bridge::Plugin {
 public:
  BenchPlugin(Figures& figures, std::function<void()> quit)
      : figures_(figures), quit_(std::move(quit)) {}
  std::string_view name() const override { return "bench"; }
  void handle(std::string_view command, const corvane::bridge::Invocation& call,
              corvane::bridge::Responder reply) override {
    if (command == "bytes") {  // the bridge alone, host to page, in 8 MiB answers
      reply.resolve_bytes(corvane::bridge::Bytes(8u << 20, 'x'));
    } else if (command == "sink") {  // the bridge alone, page to host
      std::size_t got = 0;
      for (const auto& blob : call.blobs) got += blob.size();
      reply.resolve(got);
    } else if (command == "done") {
      std::lock_guard lock(figures_.mutex);
      figures_.page = call.args;
      // Answered before quitting, so the page's last call is resolved while the host still runs.
      reply.resolve();
      quit_();
    } else {
      reply.reject("unknown bench command");
    }
  }

 private:
  Figures& figures_;
  std::function<void()> quit_;
};

// In a download the last byte of each chunk is a flag: 1 marks the end, otherwise the length minus
// one is data. The upload sends its first 8 MiB with the fetch call and the other 56 in seven
// appends. Its three times share one start, so they are running totals, not separate phases. An
// exception ends up in result.error and "done" is still called, so the window closes on failure
// too.
const char* const kPageScript = R"JS((async () => {
  const host = window.__CORVANE_HOST__;
  if (!host) return;
  const MB = 64 * 1024 * 1024;
  const result = {};
  try {
    let t = performance.now();
    const rid = await host.invoke("plugin:http|fetch",
      { clientConfig: { method: "GET", url: host.serverBaseUrl + "/blob", headers: [] } });
    const head = await host.invoke("plugin:http|fetch_send", { rid });
    let got = 0;
    for (;;) {
      const chunk = await host.invoke("plugin:http|fetch_read_body", { rid: head.rid });
      if (chunk[chunk.length - 1] === 1) break;
      got += chunk.length - 1;
    }
    result.downloadSeconds = (performance.now() - t) / 1000;
    result.downloadBytes = got;
    const body = new Uint8Array(MB);
    for (let i = 0; i < body.length; i += 4096) body[i] = i & 0xff;
    t = performance.now();
    // As hostFetch sends a large body: in pieces of at most 8 MiB.
    const PIECE = 8 * 1024 * 1024;
    const up = await host.invoke("plugin:http|fetch", { clientConfig: {
      method: "POST", url: host.serverBaseUrl + "/sink",
      headers: [["content-type", "application/octet-stream"]], data: body.subarray(0, PIECE) } });
    for (let at = PIECE; at < body.length; at += PIECE)
      await host.invoke("plugin:http|fetch_append_body", { rid: up, data: body.subarray(at, at + PIECE) });
    result.uploadHandOverSeconds = (performance.now() - t) / 1000;
    const upHead = await host.invoke("plugin:http|fetch_send", { rid: up });
    result.uploadSendSeconds = (performance.now() - t) / 1000;
    const answer = await host.invoke("plugin:http|fetch_read_body", { rid: upHead.rid });
    result.uploadSeconds = (performance.now() - t) / 1000;
    result.uploadAnswer = new TextDecoder().decode(answer.subarray(0, answer.length - 1));
    // The bridge alone, with no HTTP behind it: the ceiling of the two figures above.
    t = performance.now();
    for (let i = 0; i < 8; i++) await host.invoke("plugin:bench|bytes", {});
    result.bridgeDownSeconds = (performance.now() - t) / 1000;
    t = performance.now();
    for (let i = 0; i < 8; i++)
      await host.invoke("plugin:bench|sink", { data: body.subarray(i * MB / 8, (i + 1) * MB / 8) });
    result.bridgeUpSeconds = (performance.now() - t) / 1000;
    t = performance.now();
    await host.invoke("plugin:bench|sink", { data: body });
    result.bridgeUpWholeSeconds = (performance.now() - t) / 1000;
  } catch (e) {
    result.error = String(e && e.message || e);
  }
  await host.invoke("plugin:bench|done", result);
})();
)JS";

// Wall time of a shell command, with the start of the process included. A command that fails gives
// -1, which main tests for before any rate is worked out.
double run_seconds(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both times must be above zero. For example, 0.5 s for the host and 0.25 s for curl give 128 and
// 256 MiB/s, a ratio of 0.50.
void print(const char* what, double host_seconds, double curl_seconds) {
  const double host_rate = kBytes / kMiB / host_seconds;
  const double curl_rate = kBytes / kMiB / curl_seconds;
  std::printf("%-9s host %8.1f MiB/s   curl %8.1f MiB/s   ratio %.2f (target >= 0.5)\n", what,
              host_rate, curl_rate, host_rate / curl_rate);
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Declared before the server because the /blob handler holds a reference to it: locals are
  // destroyed in reverse order, so the text outlives the server.
  const std::string blob(kBytes, 'x');
  corvane::testing::HttpsTestServer server;
  server.server().Get("/blob", [&blob](const httplib::Request&, httplib::Response& res) {
    res.set_content(blob, "application/octet-stream");
  });
  server.server().Post("/sink", [](const httplib::Request& req, httplib::Response& res) {
    // The answer is the number of bytes received, which the page script stores as uploadAnswer.
    res.set_content(std::to_string(req.body.size()), "text/plain");
  });
  server.start();

  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char folder[] = "/tmp/corvane-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string dir = folder;
  // The temporary stream is closed at the end of the statement, so the certificate is complete on
  // disk before curl reads it.
  std::ofstream(dir + "/ca.pem") << server.certificate_pem();
  {
    // The inner scope closes the file, and so flushes it, before curl uploads it.
    std::ofstream body(dir + "/body.bin", std::ios::binary);
    body << blob;
  }
  // --fail turns an HTTP error status into a non-zero exit code, which run_seconds reports as -1.
  // Without it an error page would be timed as a success.
  const std::string curl = "curl -sS --fail --cacert " + dir + "/ca.pem ";
  // Both curl runs finish before the host starts, so the two sides do not compete for the
  // processor or the server.
  const double curl_down = run_seconds(curl + "-o /dev/null " + server.base_url() + "/blob");
  const double curl_up = run_seconds(curl +
                                     "-o /dev/null -H 'Content-Type: application/octet-stream' "
                                     "--data-binary @" +
                                     dir + "/body.bin " + server.base_url() + "/sink");

  Figures figures;
  corvane::app::HostHooks hooks;
  hooks.server_url = server.base_url();
  hooks.extra_ca_pem = server.certificate_pem();
  // Each grant is the plugin's name() and one command of its handle(), as the page script invokes
  // them. A new bench command needs its entry here.
  hooks.extra_grants = {"plugin:bench|done", "plugin:bench|bytes", "plugin:bench|sink"};
  // The process id sets this run's instance name apart from that of another run at the same time.
  hooks.instance_name = "corvane-bench/" + std::to_string(getpid());
  hooks.extra_plugins.push_back([&figures](corvane::bridge::PluginContext& context) {
    return std::make_unique<BenchPlugin>(figures, context.quit);
  });
  hooks.page_scripts_at_end.push_back(kPageScript);
  std::string error;
  const int status =
      corvane::app::run_host(corvane::config::build_app_config(), {}, std::move(hooks), error);
  // Done before the status is looked at, so the folder goes away whether or not the host ran.
  std::system(("rm -rf " + dir).c_str());
  if (status != 0) {
    std::cerr << "the host did not run: " << error << "\n";
    return 1;
  }
  const auto& page = figures.page;
  // A negative curl time marks a failed command. Stopping here keeps it, and a page result cut
  // short by an exception, out of the rates below.
  if (page.contains("error") || curl_down < 0 || curl_up < 0) {
    std::cerr << "failed: " << page.dump() << "\n";
    return 1;
  }
  std::printf("64 MiB over loopback HTTPS, host commands from the page vs curl, same server\n");
  print("download", page["downloadSeconds"].get<double>(), curl_down);
  print("upload", page["uploadSeconds"].get<double>(), curl_up);
  std::printf(
      "upload phases: body handed to the host after %.2f s, answer head after %.2f s, "
      "whole answer after %.2f s\n",
      page["uploadHandOverSeconds"].get<double>(), page["uploadSendSeconds"].get<double>(),
      page["uploadSeconds"].get<double>());
  // The eight calls of 8 MiB add up to kBytes, so the same total serves for both directions and
  // for the single large call below.
  std::printf("bridge alone, in 8 MiB calls: host to page %.1f MiB/s, page to host %.1f MiB/s\n",
              kBytes / kMiB / page["bridgeDownSeconds"].get<double>(),
              kBytes / kMiB / page["bridgeUpSeconds"].get<double>());
  std::printf("bridge alone, one 64 MiB call: page to host %.1f MiB/s\n",
              kBytes / kMiB / page["bridgeUpWholeSeconds"].get<double>());
  curl_global_cleanup();
  return 0;
}
