// Upload benchmark: the time of one small upload on a fresh server against the
// same upload once many unused uploads are stored, printed side by side. The
// cost of an upload must not grow with the number of blobs.
//
// Usage: upload_bench [STORED_BLOBS]

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "mail/service.h"
#include "main/server.h"
#include "oauth/tokens.h"
#include "util/crypto.h"

namespace {

// Both values are in milliseconds and come from the same sorted samples of one upload_latency()
// call.
struct Latency {
  double p50, p99;
};

// Sends the uploads one after another over a single kept-alive connection, so only the first can
// carry the cost of connecting. `rounds` must be at least 1, because the percentiles index into
// the samples.
Latency upload_latency(int port, const std::string& token, const std::string& account, int rounds) {
  httplib::Client c("127.0.0.1", port);
  c.set_bearer_token_auth(token);
  c.set_keep_alive(true);
  // Without this, Nagle's algorithm could hold back small writes and add waiting that has nothing
  // to do with the server.
  c.set_tcp_nodelay(true);
  // 2048 bytes is the "2 KiB" of the printed heading; change both together.
  const std::string body(2048, 'x');
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto res = c.Post("/jmap/upload/" + account, body, "application/octet-stream");
    // The clock is read before the sample is stored and before the answer is checked, so neither
    // counts towards the time.
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    // `res` is empty when no answer came, so it is tested before its status. One failed upload
    // ends the run, since its time would distort the percentiles.
    if (!res || res->status != 201) {
      std::fprintf(stderr, "upload failed\n");
      std::exit(1);
    }
  }
  std::sort(ms.begin(), ms.end());
  // With 300 samples p50 is index 150 and p99 is index 300 * 99 / 100 = 297, the 298th smallest.
  // The min() caps the index at the last sample.
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

}  // namespace

int main(int argc, char** argv) {
  // An argument that is not a number makes std::stol throw. Zero or less inserts no rows, so both
  // measurements then see nearly the same store.
  long stored = argc > 1 ? std::stol(argv[1]) : 20000;
  // The random suffix gives each run a directory of its own, so the first measurement starts on an
  // empty store.
  auto dir =
      std::filesystem::temp_directory_path() / ("upload-bench-" + workspace::crypto::random_id(8));
  workspace::ServerOptions options;
  // Port 0 lets the system pick a free port; http_port() gives the real one once the server has
  // started.
  options.http_listen = "127.0.0.1:0";
  options.data_dir = dir.string();
  workspace::WorkspaceServer server(options);
  server.start();
  auto& app = server.app();
  // The tenant comes first because both the domain and the user carry its id.
  auto tenant = app.users().create_tenant("Bench");
  app.users().add_domain({"bench.test", tenant.id, true, false, ""});
  auto user = app.create_user(tenant.id, "up@bench.test", "Up", "password-1", false);
  // The token is issued in-process, so the benchmark needs no sign-in over HTTP.
  std::string token =
      workspace::oauth::issue_new_family(app, user, "web", "openid", "", "http://bench")
          .access_token;

  // This has to run before the rows are inserted, as it is the baseline for both ratios.
  Latency fresh = upload_latency(server.http_port(), token, user.id, 300);
  auto& store = workspace::mail::service(app).store();
  auto t0 = std::chrono::steady_clock::now();
  // The rows go straight into the table, under the account that uploads, and in one transaction,
  // so there is one commit instead of one per row. The literal size 4 is the length of "blob".
  store.db().transaction([&] {
    for (long i = 0; i < stored; ++i)
      store.db().execute(
          "INSERT INTO blobs(account_id, type, size, created_at, data) VALUES (?, ?, 4, ?, ?)",
          user.id, "application/octet-stream", app.now(), std::string("blob"));
  });
  std::printf("stored %ld unused uploads in %.1f s\n", stored,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  // Server, token, account and number of rounds are the same as before, so the stored rows are the
  // intended difference.
  Latency piled = upload_latency(server.http_port(), token, user.id, 300);

  std::printf("\nUpload of 2 KiB, 300 each\n");
  std::printf("%-10s %12s %14s %8s\n", "", "fresh", "after piling", "ratio");
  // A p50 of 0.50 ms that becomes 0.60 ms prints as 1.20x. The target is only printed: the exit
  // status stays 0 when the ratio is above it.
  std::printf("%-10s %9.2f ms %11.2f ms %7.2fx   (target <= 1.3x)\n", "p50", fresh.p50, piled.p50,
              piled.p50 / fresh.p50);
  std::printf("%-10s %9.2f ms %11.2f ms %7.2fx\n", "p99", fresh.p99, piled.p99,
              piled.p99 / fresh.p99);
  // The server has its data in `dir`, so it stops before the directory is removed.
  server.stop();
  // With an error code remove_all() does not throw, so a directory that cannot be removed does not
  // fail the benchmark.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
