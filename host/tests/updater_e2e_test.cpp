// End to end: a program built from the updater and process plug-ins checks a
// local HTTPS release server, downloads, verifies and installs the package
// over its own copy, and restarts into it. Keys and signatures come from the
// real `minisign`; the server is an in-process HTTPS server with a generated
// certificate that the scoped HTTP client trusts.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "bridge/invocation.h"
#include "bridge/responder.h"
#include "process/process_plugin.h"
#include "resources/resource_table.h"
#include "support/minisign_tool.h"
#include "testing/https_test_server.h"
#include "updater/scoped_http.h"
#include "updater/updater_plugin.h"

namespace corvane::updater {
namespace {

using corvane::testing::base64;
using corvane::testing::MinisignKey;
using corvane::testing::read_file;
using corvane::testing::TempDir;
using corvane::testing::write_file;
using nlohmann::json;

constexpr const char* kPlatform = "linux-x86_64";
constexpr const char* kWarning = "corvane: update check failed";

class CurlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
  void TearDown() override { curl_global_cleanup(); }
};
[[maybe_unused]] const auto* const curl_environment =
    ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// Completes a plug-in call synchronously.
bridge::Outcome call(bridge::Plugin& plugin, const std::string& command, json args) {
  std::promise<bridge::Outcome> done;
  auto result = done.get_future();
  bridge::Invocation invocation;
  invocation.command = "plugin:" + std::string(plugin.name()) + "|" + command;
  invocation.args = std::move(args);
  bridge::Responder reply([&done](bridge::Outcome o) { done.set_value(std::move(o)); });
  try {
    plugin.handle(command, invocation, reply);
  } catch (const bridge::CommandError& e) {
    reply.reject(e.what());
  }
  return result.get();
}

class UpdateEndToEnd : public ::testing::Test {
 protected:
  UpdateEndToEnd() : key_(dir_ / "key"), other_key_(dir_ / "other-key") {
    std::filesystem::create_directories(dir_ / "releases");
    std::filesystem::create_directories(dir_ / "app");
    auto& server = server_.server();
    server.Get("/download/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      ++manifest_requests_;
      std::lock_guard lock(mutex_);
      res.set_content(manifest_, "application/json");
    });
    server.Get(R"(/download/([\w.-]+))",
               [this](const httplib::Request& req, httplib::Response& res) {
                 ++package_requests_;
                 const auto file = dir_ / "releases" / req.matches[1].str();
                 if (!std::filesystem::exists(file)) {
                   res.status = 404;
                   return;
                 }
                 res.set_content(read_file(file), "application/octet-stream");
               });
    server_.start();
    port_ = server_.port();

    // The installed program: an old release that, were it run, says so.
    program_ = dir_ / "app" / "corvane-desktop";
    write_file(program_, "#!/bin/sh\necho 'corvane 0.1.0 running'\n");
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
  }

  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

  // A release package: a program that reports its version when run.
  std::filesystem::path make_package(const std::string& version) {
    const auto path = dir_ / "releases" / ("corvane-desktop-" + version);
    write_file(path, "#!/bin/sh\necho 'corvane " + version + " running'\n");
    return path;
  }

  std::string sign(const MinisignKey& key, const std::filesystem::path& package,
                   const std::string& version) {
    return key.sign(package, "version:" + version + " platform:" + kPlatform +
                                 " file:" + package.filename().string());
  }

  void publish(const std::string& version, const std::filesystem::path& package,
               const std::string& signature_text) {
    const json manifest = {
        {"version", version},
        {"notes", "Release " + version},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms",
         {{kPlatform,
           {{"url", base_url() + "/download/" + package.filename().string()},
            {"signature", base64(signature_text)}}}}},
    };
    std::lock_guard lock(mutex_);
    manifest_ = manifest.dump();
  }

  struct Run {
    std::string output;  // everything the program wrote, before and after a restart
    int exit_status = -1;
  };

  // Runs the start-up update check in a child process, as the interface does
  // inside the host: check; if there is an update, download and install it,
  // then restart. Any failure logs the one warning and the program carries on.
  Run run_update_check(const std::string& endpoint) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
      close(out[0]);
      dup2(out[1], STDOUT_FILENO);
      close(out[1]);
      child_main(endpoint);
      _exit(0);
    }
    close(out[1]);
    Run run;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  // The updater plug-in as the host makes it, aimed at the test server and
  // the program copy.
  std::unique_ptr<UpdaterPlugin> make_updater(const std::string& endpoint,
                                              resources::ResourceTable& resources,
                                              bridge::ChannelSink channels) {
    UpdaterSettings settings;
    settings.endpoints = {endpoint};
    settings.public_key = public_key_;
    settings.current_version = "0.1.0";
    settings.platform = kPlatform;
    settings.install_target = program_;
    auto http = std::make_shared<ScopedHttpGetter>(
        std::make_shared<http::UrlScope>(base_url()),
        std::make_shared<http::TlsTrust>(server_.certificate_pem()));
    return std::make_unique<UpdaterPlugin>(settings, http, resources, std::move(channels));
  }

  void child_main(const std::string& endpoint) {
    resources::ResourceTable resources;
    std::mutex events_mutex;
    std::vector<std::string> events;
    auto updater_plugin = make_updater(endpoint, resources, [&](std::uint32_t, json payload) {
      std::lock_guard lock(events_mutex);
      events.push_back(payload.contains("end") ? "end"
                                               : payload["message"]["event"].get<std::string>());
    });
    auto& updater = *updater_plugin;
    process::ProcessPlugin process(program_, [] { std::exit(0); });

    auto fail = [](const std::string& error) {
      std::printf("%s %s\n", kWarning, error.c_str());
      std::printf("still running\n");
      std::fflush(stdout);
      _exit(0);
    };
    const auto check = call(updater, "check", json::object());
    if (!check.ok) fail(check.error);
    if (check.json.is_null()) {
      std::printf("still running\n");
      std::fflush(stdout);
      _exit(0);
    }
    const auto installed = call(updater, "download_and_install",
                                {{"onEvent", "__CHANNEL__:7"}, {"rid", check.json["rid"]}});
    if (!installed.ok) fail(installed.error);
    {
      std::lock_guard lock(events_mutex);
      std::string joined;
      for (const auto& e : events) joined += e + " ";
      std::printf("events: %s\n", joined.c_str());
    }
    updater.shutdown();
    const auto restarted = call(process, "restart", json::object());
    if (!restarted.ok) fail(restarted.error);
    _exit(3);  // the restart returns only by ending this process
  }

  void expect_refused(const Run& run, const std::string& error) {
    EXPECT_EQ(run.output.rfind(std::string(kWarning) + " ", 0), 0u) << run.output;
    EXPECT_NE(run.output.find(error), std::string::npos) << run.output;
    EXPECT_TRUE(run.output.ends_with("\nstill running\n")) << run.output;
    // One warning line, then the program carries on; nothing else printed.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 2) << run.output;
    EXPECT_EQ(read_file(program_), "#!/bin/sh\necho 'corvane 0.1.0 running'\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "app"),
                            std::filesystem::directory_iterator()),
              1);
  }

  TempDir dir_;
  MinisignKey key_;
  MinisignKey other_key_;
  std::string public_key_ = key_.public_key_base64();  // the build's setting
  corvane::testing::HttpsTestServer server_;
  int port_ = 0;
  std::mutex mutex_;
  std::string manifest_ = "{}";
  std::atomic<int> manifest_requests_{0};
  std::atomic<int> package_requests_{0};
  std::filesystem::path program_;
};

TEST_F(UpdateEndToEnd, InstallsAValidUpdateAndRestartsIntoIt) {
  const auto package = make_package("0.2.0");
  publish("0.2.0", package, sign(key_, package, "0.2.0"));

  const auto run = run_update_check(base_url() + "/download/latest.json");

  EXPECT_EQ(run.output, "events: Started Progress Finished end \ncorvane 0.2.0 running\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(read_file(program_), read_file(package));
  EXPECT_EQ(package_requests_, 1);
}

TEST_F(UpdateEndToEnd, InstallsAReleasePublishedByTheSigningScript) {
  const std::filesystem::path script =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "scripts" /
      "sign-release.sh";
  const auto built = dir_ / "build" / "corvane-desktop";
  std::filesystem::create_directories(built.parent_path());
  write_file(built, "#!/bin/sh\necho 'corvane 0.3.0 running'\n");
  corvane::testing::run_program({script.string(), "--data", dir_.path().string(), "--version",
                                 "0.3.0", "--key", key_.secret_key_path().string(), "--base-url",
                                 base_url(), "--platform", kPlatform, "--notes", "Faster",
                                 built.string()});
  {
    std::lock_guard lock(mutex_);
    manifest_ = read_file(dir_ / "releases" / "latest.json");
  }

  const auto run = run_update_check(base_url() + "/download/latest.json");

  EXPECT_EQ(run.output, "events: Started Progress Finished end \ncorvane 0.3.0 running\n");
  EXPECT_EQ(read_file(program_), read_file(built));
}

TEST_F(UpdateEndToEnd, EqualOrLowerVersionDownloadsNothing) {
  for (const char* version : {"0.1.0", "0.0.9", "0.1.0-rc.1"}) {
    const auto package = make_package(version);
    publish(version, package, sign(key_, package, version));
    const auto run = run_update_check(base_url() + "/download/latest.json");
    EXPECT_EQ(run.output, "still running\n") << version;
  }
  {
    // The running release need not list this platform.
    std::lock_guard lock(mutex_);
    manifest_ = R"({"version":"0.1.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})";
  }
  EXPECT_EQ(run_update_check(base_url() + "/download/latest.json").output, "still running\n");
  EXPECT_EQ(manifest_requests_, 4);
  EXPECT_EQ(package_requests_, 0);
  EXPECT_EQ(read_file(program_), "#!/bin/sh\necho 'corvane 0.1.0 running'\n");
}

TEST_F(UpdateEndToEnd, RefusesAPackageSignedWithAnotherKey) {
  const auto package = make_package("0.2.0");
  publish("0.2.0", package, sign(other_key_, package, "0.2.0"));
  expect_refused(run_update_check(base_url() + "/download/latest.json"),
                 "signature was made with another key");
}

TEST_F(UpdateEndToEnd, RefusesAChangedPackage) {
  const auto package = make_package("0.2.0");
  publish("0.2.0", package, sign(key_, package, "0.2.0"));
  write_file(package, read_file(package) + "rm -rf ~\n");
  expect_refused(run_update_check(base_url() + "/download/latest.json"),
                 "signature does not match the package");
}

TEST_F(UpdateEndToEnd, RefusesAChangedTrustedComment) {
  const auto package = make_package("0.2.0");
  auto signature = sign(key_, package, "0.2.0");
  signature.replace(signature.find("version:0.2.0"), 13, "version:0.2.1");
  publish("0.2.1", package, signature);
  expect_refused(run_update_check(base_url() + "/download/latest.json"),
                 "trusted comment signature does not match");
}

TEST_F(UpdateEndToEnd, RefusesAnOlderPackageReplayedUnderAHigherVersion) {
  const auto old_package = make_package("0.1.5");
  publish("0.3.0", old_package, sign(key_, old_package, "0.1.5"));
  expect_refused(run_update_check(base_url() + "/download/latest.json"),
                 "signed version 0.1.5 does not match manifest version 0.3.0");
}

TEST_F(UpdateEndToEnd, WithoutAPublicKeyNothingIsInstalled) {
  public_key_.clear();
  const auto package = make_package("0.2.0");
  publish("0.2.0", package, sign(key_, package, "0.2.0"));
  expect_refused(run_update_check(base_url() + "/download/latest.json"),
                 "no update public key is configured");
}

TEST_F(UpdateEndToEnd, RefusesABadManifest) {
  {
    std::lock_guard lock(mutex_);
    manifest_ = R"({"version": "0.2.0"})";
  }
  expect_refused(run_update_check(base_url() + "/download/latest.json"),
                 "manifest has no \"platforms\"");
  expect_refused(run_update_check(base_url() + "/download/missing.json"), "answered 404");
}

TEST_F(UpdateEndToEnd, OfflineEndsInOneWarning) {
  // A port where nothing listens: bound once to learn a free number, then closed.
  int closed_port = 0;
  {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    closed_port = ntohs(addr.sin_port);
    close(fd);
  }
  const auto endpoint =
      "https://127.0.0.1:" + std::to_string(closed_port) + "/download/latest.json";
  const auto run = [&] {
    // The scope follows the endpoint's origin here.
    const auto saved = port_;
    port_ = closed_port;
    auto r = run_update_check(endpoint);
    port_ = saved;
    return r;
  }();
  expect_refused(run, "could not read the release manifest");
  EXPECT_EQ(manifest_requests_, 0);
}

TEST_F(UpdateEndToEnd, RefusesAManifestOrPackageOutsideTheServerOrigin) {
  const auto package = make_package("0.2.0");
  publish("0.2.0", package, sign(key_, package, "0.2.0"));
  {
    std::lock_guard lock(mutex_);
    const auto pos = manifest_.find(base_url());
    manifest_.replace(pos, base_url().size(), "http://127.0.0.1:" + std::to_string(port_));
  }
  expect_refused(run_update_check(base_url() + "/download/latest.json"), "refused");
  EXPECT_EQ(package_requests_, 0);
}

TEST_F(UpdateEndToEnd, DownloadsAndInstallsInTwoSteps) {
  const auto package = make_package("0.2.0");
  publish("0.2.0", package, sign(key_, package, "0.2.0"));
  resources::ResourceTable resources;
  auto updater = make_updater(base_url() + "/download/latest.json", resources, [](auto, auto) {});

  const auto check = call(*updater, "check", json::object());
  ASSERT_TRUE(check.ok) << check.error;
  EXPECT_EQ(check.json["currentVersion"], "0.1.0");
  EXPECT_EQ(check.json["version"], "0.2.0");
  EXPECT_EQ(check.json["date"], "2026-12-01T10:00:00Z");
  EXPECT_EQ(check.json["body"], "Release 0.2.0");
  EXPECT_EQ(check.json["rawJson"]["version"], "0.2.0");
  const auto update_rid = check.json["rid"];

  const auto download =
      call(*updater, "download", {{"onEvent", "__CHANNEL__:1"}, {"rid", update_rid}});
  ASSERT_TRUE(download.ok) << download.error;
  EXPECT_EQ(read_file(program_), "#!/bin/sh\necho 'corvane 0.1.0 running'\n");

  const auto refused =
      call(*updater, "install", {{"updateRid", update_rid}, {"bytesRid", update_rid}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("no downloaded package of this update"), std::string::npos);
  const auto no_channel = call(*updater, "download", {{"rid", update_rid}});
  EXPECT_EQ(no_channel.error, "plugin:updater|download: argument 'onEvent' must be a channel");

  const auto install =
      call(*updater, "install", {{"updateRid", update_rid}, {"bytesRid", download.json}});
  ASSERT_TRUE(install.ok) << install.error;
  EXPECT_EQ(read_file(program_), read_file(package));
  // The downloaded bytes are used up by the install.
  EXPECT_FALSE(resources.find(download.json.get<std::uint32_t>()));
}

TEST(ProcessPlugin, OffersRestartOnly) {
  int quits = 0;
  process::ProcessPlugin plugin("/nonexistent/corvane-desktop", [&quits] { ++quits; });
  const auto exit_call = call(plugin, "exit", json::object());
  EXPECT_FALSE(exit_call.ok);
  EXPECT_EQ(exit_call.error, "plugin:process|exit is not available");
  const auto restart = call(plugin, "restart", json::object());
  EXPECT_FALSE(restart.ok);
  EXPECT_TRUE(restart.error.starts_with("restart failed: cannot run /nonexistent/corvane-desktop"))
      << restart.error;
  EXPECT_EQ(quits, 0);
}

}  // namespace
}  // namespace corvane::updater
