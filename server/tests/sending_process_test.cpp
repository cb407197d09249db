// The sending paths against the real server binary: server memory during a
// large upload, and scheduled sending across a SIGKILL and a restart.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "sending_client.h"
#include "server_process.h"

using namespace workspace::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// A figure of /proc/<pid>/status in kB ("VmRSS", "VmHWM").
long status_kb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

std::filesystem::path empty_dist() {
  auto dist = fresh_dir("dist");
  std::ofstream(dist / "index.html") << "<!doctype html><title>app</title>";
  return dist;
}

MailCaller signed_in(const ServerProcess& server, const std::string& email) {
  auto c = server.client();
  std::string token = sign_in_over(c, server.port(), email, "demo-password").first;
  c.set_bearer_token_auth(token);
  auto session = c.Get("/.well-known/jmap");
  std::string account;
  if (session && session->status == 200)
    account = json::parse(session->body)["primaryAccounts"]["urn:ietf:params:jmap:mail"];
  return MailCaller(server.port(), token, account);
}

std::size_t kill_mail_count(const std::vector<std::string>& subjects) {
  return static_cast<std::size_t>(
      std::count_if(subjects.begin(), subjects.end(),
                    [](const auto& s) { return s.rfind("Kill test", 0) == 0; }));
}

}  // namespace

TEST(SendingProcess, A30MiBUploadKeepsServerMemoryWithinAFixedBuffer) {
  auto data = fresh_dir("upload-memory");
  ServerProcess server(data, empty_dist());
  ASSERT_NE(server.port(), 0);
  MailCaller alice = signed_in(server, "alice@kiv.test");
  ASSERT_FALSE(alice.account().empty());

  const std::size_t total = 30u << 20;
  // Forget the peak of the start-up (demo seed and sign-in) first.
  std::ofstream("/proc/" + std::to_string(server.pid()) + "/clear_refs") << "5";
  const long before = status_kb(server.pid(), "VmRSS");
  auto c = alice.client();
  const std::string piece(64 * 1024, 'm');
  auto up = c.Post(("/jmap/upload/" + alice.account()).c_str(), total,
                   [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                     (void)offset;
                     return sink.write(piece.data(), std::min(length, piece.size()));
                   },
                   "application/octet-stream");
  ASSERT_TRUE(up);
  ASSERT_EQ(up->status, 201) << up->body;
  EXPECT_EQ(json::parse(up->body)["size"], total);
  const long peak = status_kb(server.pid(), "VmHWM");
  const long growth_kb = peak - before;
  std::cout << "server RSS before " << before << " kB, peak after a 30 MiB upload " << peak
            << " kB, growth " << growth_kb << " kB\n";
  // A whole copy of the body would be 30,720 kB; the server may grow by its
  // buffers and SQLite's page cache, never by the upload.
  EXPECT_LT(growth_kb, 12 * 1024);
}

TEST(SendingProcess, ScheduledMessagesAreSentExactlyOnceAcrossAKillAndRestart) {
  auto data = fresh_dir("send-later-kill");
  auto dist = empty_dist();
  const std::string from = "alice@kiv.test", to = "bob@kiv.test";
  std::int64_t send_at = 0;
  {
    ServerProcess server(data, dist);
    ASSERT_NE(server.port(), 0);
    MailCaller alice = signed_in(server, from);
    ASSERT_FALSE(alice.account().empty());
    send_at = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count() +
              4;
    for (std::string subject :
         {"Kill test 1", "Kill test 2", "Kill test 3", "Kill test cancelled"}) {
      std::string id = alice.draft(from, to, subject);
      ASSERT_FALSE(id.empty());
      // The cancelled one is due much later, so no race decides its fate.
      const bool cancelled = subject == "Kill test cancelled";
      ASSERT_EQ(alice.post("/send-later", {{"emailId", id},
                                           {"envelope", envelope(from, to)},
                                           {"sendAt", cancelled ? send_at + 3600 : send_at}}),
                200);
      if (cancelled) {
        ASSERT_EQ(alice.post("/send-later/cancel", {{"emailId", id}}), 200);
      }
    }
    EXPECT_EQ(kill_mail_count(alice.subjects("scheduled")), 3u);
    server.kill_hard();
  }
  // The time passes while the server is down.
  while (std::chrono::system_clock::now().time_since_epoch() <= std::chrono::seconds(send_at))
    std::this_thread::sleep_for(100ms);

  ServerProcess server(data, dist);
  ASSERT_NE(server.port(), 0);
  MailCaller alice = signed_in(server, from);
  MailCaller bob = signed_in(server, to);
  auto kill_mail = [](const MailCaller& who, const std::string& role) {
    std::vector<std::string> got;
    for (const auto& s : who.subjects(role))
      if (s.rfind("Kill test", 0) == 0) got.push_back(s);
    std::sort(got.begin(), got.end());
    return got;
  };
  const std::vector<std::string> expected = {"Kill test 1", "Kill test 2", "Kill test 3"};
  // What was due is sent while the server starts, before it listens.
  EXPECT_EQ(kill_mail(bob, "inbox"), expected);
  EXPECT_EQ(kill_mail(alice, "sent"), expected);
  EXPECT_TRUE(kill_mail(alice, "scheduled").empty());
  EXPECT_EQ(kill_mail(alice, "drafts"), std::vector<std::string>{"Kill test cancelled"});

  // Another kill and start finds nothing left to send.
  server.kill_hard();
  ServerProcess again(data, dist);
  EXPECT_EQ(kill_mail(signed_in(again, to), "inbox"), expected);
}
