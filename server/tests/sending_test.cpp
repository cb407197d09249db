// The server side of sending, over real HTTP against a server started by the
// test: bodies refused before they are read, uploads streamed to disk,
// transfer links, and scheduled sending with cancel.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "base/limits.h"
#include "oauth/tokens.h"
#include "raw_client.h"
#include "sending_client.h"
#include "sendlater/scheduler.h"
#include "test_server.h"
#include "transfer/transfer_service.h"

using namespace workspace;
using namespace workspace::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Limits of 4 MiB for one file and 6 MiB for the files together, small enough for the tests to
// cross both with little data.
constexpr std::uint64_t kTransferCap = 4 << 20;
constexpr std::uint64_t kTransferQuota = 6 << 20;

// Issues the token inside the server's own process, so the tests need no sign-in over HTTP.
std::string token_for(TestServer& s, const User& u) {
  return oauth::issue_new_family(s.app(), u, "web", "openid email profile", "", s.base())
      .access_token;
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated. The low byte of
// each number is kept, so any byte value can occur, zero included.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

// A server with small transfer-link limits, and two users.
struct Fixture {
  // Tokens outlive the clock moves below (weeks).
  TestServer s{"none", 60 * 86400, [](ServerOptions& o) {
                 o.transfer_max_bytes = kTransferCap;
                 o.transfer_quota_bytes = kTransferQuota;
               }};
  // Members are initialised in the order they are declared: the server has to come first, then the
  // users made in it, then the callers that need the port, a token and the user's id.
  User alice = s.add_user("alice");
  User bob = s.add_user("bob");
  MailCaller a{s.port(), token_for(s, alice), alice.id};
  MailCaller b{s.port(), token_for(s, bob), bob.id};
};

// Waits for a condition the server reaches on its own (a timer thread).
template <class Fn>
bool eventually(Fn&& done) {
  // Polls for about ten seconds (200 times 50 ms), then checks once more after the last sleep. The
  // condition may run many times, so it must be harmless to repeat.
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

}  // namespace

// Works on a raw socket because an ordinary HTTP client would go on to send the body that its
// Content-Length promises.
TEST(Sending, EveryBodyIsJudgedBeforeItIsRead) {
  Fixture f;
  struct Case {
    std::string what, path, extra_headers;
    // Text, not a number, so that it can be empty: the chunked case then sends no Content-Length
    // at all, which is what 411 answers.
    std::string length;
    int status;
  };
  const std::string upload = "/jmap/upload/" + f.alice.id;
  // The "one byte over" rows sit right at the limits, so a check that is off by one lets them
  // through. 1099511627776 is 2^40, a size no 32-bit length can hold.
  const std::vector<Case> cases = {
      {"1 TiB upload", upload, "", "1099511627776", 413},
      {"upload one byte over maxSizeUpload", upload, "", std::to_string(limits::kMaxSizeUpload + 1),
       413},
      {"1 TiB upload waiting for 100-continue", upload, "Expect: 100-continue\r\n", "1099511627776",
       413},
      {"transfer link over its cap", "/share/upload?name=a.bin&days=7", "",
       std::to_string(kTransferCap + 1), 413},
      {"JSON endpoint", "/send-later", "", std::to_string(limits::kMaxSizeRequest + 1), 413},
      {"chunked JSON body", "/send-later", "Transfer-Encoding: chunked\r\n", "", 411},
  };
  for (const auto& c : cases) {
    // A new connection for each case: the promised body never follows, so another request on the
    // same one could be taken for it.
    RawClient raw(f.s.port());
    ASSERT_TRUE(raw.connected());
    // Each extra header brings its own line end, and the last "\r\n" is the blank line that closes
    // the head.
    std::string head = "POST " + c.path + " HTTP/1.1\r\nHost: x\r\n" + c.extra_headers +
                       "Authorization: Bearer " + f.a.token() + "\r\n" +
                       (c.length.empty() ? "" : "Content-Length: " + c.length + "\r\n") + "\r\n";
    ASSERT_TRUE(raw.send(head));
    // Not a byte of the body was sent: the answer comes anyway, and no
    // "100 Continue" before it.
    std::string answer = raw.read(5s, "\r\n\r\n");
    // Compares the start of the answer, so an interim "HTTP/1.1 100" ahead of the refusal fails
    // too.
    EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u)
        << c.what << ": " << answer;
  }
}

TEST(Sending, UploadLimitIsTheAnnouncedOneEvenWithoutContentLength) {
  Fixture f;
  auto c = f.a.client();
  auto session = c.Get("/.well-known/jmap");
  ASSERT_TRUE(session);
  auto announced =
      json::parse(session->body)["capabilities"]["urn:ietf:params:jmap:core"]["maxSizeUpload"]
          .get<std::uint64_t>();
  // 26,214,400 is 25 MiB. This floor is written out as a number so that lowering the constant
  // fails here; the next check ties the announced value to the constant.
  EXPECT_GE(announced, 26'214'400u);
  EXPECT_EQ(announced, limits::kMaxSizeUpload);

  // Chunked bodies carry no length: exactly the announced size passes, one
  // byte more is refused while it streams.
  auto send_chunked = [&](std::uint64_t total) {
    // The counter is shared because the client stores the provider as a std::function, which may
    // copy it; all copies have to advance the same count.
    auto sent = std::make_shared<std::uint64_t>(0);
    const std::string piece(256 * 1024, 'z');
    // This overload takes no length, which makes the client send the body chunked.
    return c.Post(("/jmap/upload/" + f.alice.id).c_str(),
                  [sent, total, piece](std::size_t, httplib::DataSink& sink) {
                    // Reached on the call after the last piece; done() writes the closing chunk
                    // that ends the body.
                    if (*sent >= total) {
                      sink.done();
                      return true;
                    }
                    // Trims the last piece so the total is exact: 26,214,401 bytes would go as 100
                    // pieces of 256 KiB and one of a single byte.
                    auto n = std::min<std::uint64_t>(piece.size(), total - *sent);
                    *sent += n;
                    return sink.write(piece.data(), static_cast<std::size_t>(n));
                  },
                  "application/octet-stream");
  };
  auto fits = send_chunked(announced);
  ASSERT_TRUE(fits);
  ASSERT_EQ(fits->status, 201) << fits->body;
  EXPECT_EQ(json::parse(fits->body)["size"], announced);
  auto over = send_chunked(announced + 1);
  // A missing answer counts as a refusal as well: the server may close the connection while the
  // client is still writing, and the client then reports an error instead of a status.
  EXPECT_TRUE(!over || over->status == 413);
  // Nothing is left behind in the scratch folder.
  EXPECT_TRUE(std::filesystem::is_empty(f.s.dir() / "tmp"));
}

TEST(Sending, UploadedBlobsComeBackByteExact) {
  Fixture f;
  const std::string bytes = random_bytes(3 << 20, 7);
  auto c = f.a.client();
  auto up = c.Post(("/jmap/upload/" + f.alice.id).c_str(), bytes, "image/png");
  ASSERT_TRUE(up);
  ASSERT_EQ(up->status, 201) << up->body;
  auto blob = json::parse(up->body);
  EXPECT_EQ(blob["size"], bytes.size());
  EXPECT_EQ(blob["type"], "image/png");
  auto down =
      c.Get(("/jmap/download/" + f.alice.id + "/" + blob["blobId"].get<std::string>() + "/p.png")
                .c_str());
  ASSERT_TRUE(down);
  ASSERT_EQ(down->status, 200);
  // Compared inside EXPECT_TRUE so that a mismatch does not print 3 MiB of binary data.
  EXPECT_TRUE(down->body == bytes);
  // An empty file is a file too.
  auto empty = c.Post(("/jmap/upload/" + f.alice.id).c_str(), std::string(), "text/plain");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 201) << empty->body;
}

TEST(Sending, TransferLinksServeTheFileUntilTheyExpire) {
  Fixture f;
  const std::string bytes = random_bytes(3 << 20, 11);
  auto c = f.a.client();
  // The name holds a two-byte UTF-8 letter (%C3%A9), a space (%20) and an ampersand (%26). Split
  // before decoding, the query keeps "& plans.pdf" in the name; decoded first, it would be cut
  // there.
  auto up = c.Post("/share/upload?name=r%C3%A9sum%C3%A9%20%26%20plans.pdf&days=1", bytes,
                   "application/pdf");
  ASSERT_TRUE(up);
  ASSERT_EQ(up->status, 201) << up->body;
  auto link = json::parse(up->body);
  EXPECT_EQ(link["filename"], "résumé & plans.pdf");
  EXPECT_EQ(link["size"], bytes.size());
  // One day is 86,400 seconds; the tolerance of 5 covers time passing between the upload and this
  // check.
  EXPECT_NEAR(link["expiresAt"].get<double>(), static_cast<double>(f.s.app().now() + 86400), 5);
  std::string url = link["url"];
  // Has to hold before going on, since the next line cuts the base off by its length alone.
  ASSERT_EQ(url.rfind(f.s.base() + "/share/f/", 0), 0u) << url;
  std::string path = url.substr(f.s.base().size());

  // Anyone with the address, no token.
  httplib::Client anyone("127.0.0.1", f.s.port());
  auto down = anyone.Get(path.c_str());
  ASSERT_TRUE(down);
  ASSERT_EQ(down->status, 200);
  EXPECT_TRUE(down->body == bytes);
  EXPECT_EQ(down->get_header_value("Content-Type"), "application/pdf");
  EXPECT_NE(down->get_header_value("Content-Disposition").find("attachment"), std::string::npos);
  // A guessed token finds nothing.
  auto guessed = anyone.Get("/share/f/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA/x.pdf");
  ASSERT_TRUE(guessed);
  EXPECT_EQ(guessed->status, 404);

  // Counts regular files only, so a subfolder of "transfers" does not disturb the numbers.
  auto files = [&] {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(f.s.dir() / "transfers"))
      n += e.is_regular_file() ? 1 : 0;
    return n;
  };
  EXPECT_EQ(files(), 1u);
  // One second past the link's single day. An expired link answers 410, unlike the 404 of an
  // unknown token above.
  f.s.clock().advance(86400 + 1);
  auto gone = anyone.Get(path.c_str());
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 410);
  EXPECT_EQ(files(), 0u);  // the file is deleted from disk, not only hidden
}

TEST(Sending, TransferDownloadsNeverRunOrRenderOnOurOrigin) {
  Fixture f;
  struct Case {
    std::string name, uploaded_type, served_type;
  };
  // The rows describe an allow list: a type that is not known to be harmless, even a made-up one,
  // is served as application/octet-stream. "Text/HTML ; charset=x" checks that capitals and
  // spacing do not get round it.
  const std::vector<Case> cases = {
      {"evil.js", "text/javascript", "application/octet-stream"},
      {"evil.mjs", "application/javascript; charset=utf-8", "application/octet-stream"},
      {"page.html", "text/html", "application/octet-stream"},
      {"page.xhtml", "application/xhtml+xml", "application/octet-stream"},
      {"drawing.svg", "image/svg+xml", "application/octet-stream"},
      {"feed.xml", "text/xml", "application/octet-stream"},
      {"style.css", "text/css", "application/octet-stream"},
      {"odd.bin", "Text/HTML ; charset=x", "application/octet-stream"},
      {"unknown.dat", "application/x-made-up", "application/octet-stream"},
      // Formats a browser cannot run keep their type, without the uploader's parameters.
      {"photo.png", "image/png", "image/png"},
      {"scan.pdf", "application/pdf", "application/pdf"},
      {"notes.txt", "text/plain; charset=\"><script>", "text/plain"},
  };
  httplib::Client anyone("127.0.0.1", f.s.port());
  for (const auto& c : cases) {
    // The same script text goes up under each name and type, so the expected type can depend only
    // on what was declared: "photo.png" comes back as image/png although it holds no image.
    const std::string bytes = "<script>alert(document.domain)</script>";
    auto up = f.a.client().Post(("/share/upload?name=" + c.name + "&days=1").c_str(), bytes,
                                c.uploaded_type.c_str());
    ASSERT_TRUE(up) << c.name;
    ASSERT_EQ(up->status, 201) << c.name << ": " << up->body;
    std::string path = json::parse(up->body)["url"].get<std::string>().substr(f.s.base().size());
    auto down = anyone.Get(path.c_str());
    ASSERT_TRUE(down) << c.name;
    ASSERT_EQ(down->status, 200) << c.name;
    EXPECT_EQ(down->body, bytes) << c.name;
    EXPECT_EQ(down->get_header_value("Content-Type"), c.served_type) << c.name;
    // The names are plain ASCII, so the quoted form and the UTF-8 form are equal here; a name that
    // needs escaping would differ between the two.
    EXPECT_EQ(down->get_header_value("Content-Disposition"),
              "attachment; filename=\"" + c.name + "\"; filename*=UTF-8''" + c.name)
        << c.name;
    // nosniff stops a browser from guessing a type from the bytes. The policy is checked by its
    // start, so other directives may follow "sandbox".
    EXPECT_EQ(down->get_header_value("X-Content-Type-Options"), "nosniff") << c.name;
    EXPECT_EQ(down->get_header_value("Content-Security-Policy").rfind("sandbox", 0), 0u) << c.name;
  }
}

TEST(Sending, ExpiredLinksAreSweptWithoutAnyoneAsking) {
  Fixture f;
  auto c = f.a.client();
  auto up =
      c.Post("/share/upload?name=a.bin&days=7", random_bytes(1000, 3), "application/octet-stream");
  ASSERT_EQ(up->status, 201);
  // Calls the sweep on the service directly, so no request for the link takes part in removing it.
  // It returns how many links it removed: none before the seven days are over, one after.
  auto& transfers = transfer::service(f.s.app());
  EXPECT_EQ(transfers.sweep(), 0);
  f.s.clock().advance(7 * 86400);
  EXPECT_EQ(transfers.sweep(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(f.s.dir() / "transfers" / "incoming"));
  for (const auto& e : std::filesystem::directory_iterator(f.s.dir() / "transfers"))
    EXPECT_FALSE(e.is_regular_file()) << e.path();
}

TEST(Sending, TransferLinkRequestsAreChecked) {
  Fixture f;
  auto c = f.a.client();
  struct Case {
    std::string what, path;
    std::size_t size;
    int status;
  };
  // The order of the rows matters, as they share one user's quota of 6 MiB: 3 MiB and 2 MiB make
  // 5, and another 2 MiB would make 7. Each file is below the 4 MiB cap, so the 507 can come only
  // from the quota. "..%2F" decodes to "../", which leaves no file name.
  const std::vector<Case> cases = {
      {"no name", "/share/upload?days=7", 10, 400},
      {"a name of nothing but a path", "/share/upload?name=..%2F&days=7", 10, 400},
      {"days not offered", "/share/upload?name=a&days=3", 10, 400},
      {"first file", "/share/upload?name=a&days=7", 3 << 20, 201},
      {"second file fits the quota", "/share/upload?name=b&days=7", 2 << 20, 201},
      {"third file is past the quota", "/share/upload?name=c&days=7", 2 << 20, 507},
  };
  for (const auto& k : cases) {
    auto r = c.Post(k.path.c_str(), std::string(k.size, 'q'), "application/octet-stream");
    ASSERT_TRUE(r) << k.what;
    EXPECT_EQ(r->status, k.status) << k.what << ": " << r->body;
    if (k.status == 507) {
      EXPECT_NE(json::parse(r->body)["detail"].get<std::string>().find("transfer links"),
                std::string::npos);
    }
  }
  // Without a token nothing is stored.
  httplib::Client anyone("127.0.0.1", f.s.port());
  auto r =
      anyone.Post("/share/upload?name=a&days=7", std::string(10, 'q'), "application/octet-stream");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
}

TEST(Sending, ScheduledMessageWaitsCanBeCancelledAndIsSentOnce) {
  Fixture f;
  const std::string from = f.alice.email, to = f.bob.email;
  // Taken from the server's clock, not the system's, because the test moves that clock to make the
  // message due.
  const std::int64_t later = f.s.app().now() + 3600;

  std::string first = f.a.draft(from, to, "Cancelled one");
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(f.a.post("/send-later",
                     {{"emailId", first}, {"envelope", envelope(from, to)}, {"sendAt", later}}),
            200);
  // Scheduling moves the message from Drafts to the scheduled folder; cancelling moves it back, as
  // checked further down.
  EXPECT_EQ(f.a.subjects("scheduled"), std::vector<std::string>{"Cancelled one"});
  EXPECT_TRUE(f.a.subjects("drafts").empty());
  // Its time is told to Alice, not to Bob.
  EXPECT_EQ(f.a.post_answer("/send-later/times", {{"ids", {first, "m999"}}}),
            nlohmann::json({{"times", {{first, later}}}}));
  EXPECT_EQ(f.b.post_answer("/send-later/times", {{"ids", {first}}}),
            nlohmann::json({{"times", nlohmann::json::object()}}));
  // A bare string is refused: ids has to be a list.
  EXPECT_EQ(f.a.post("/send-later/times", {{"ids", "m1"}}), 400);
  // Bob may not cancel Alice's message.
  EXPECT_NE(f.b.post("/send-later/cancel", {{"emailId", first}}), 200);
  ASSERT_EQ(f.a.post("/send-later/cancel", {{"emailId", first}}), 200);
  EXPECT_EQ(f.a.subjects("drafts"), std::vector<std::string>{"Cancelled one"});
  // The first cancel already took it off the schedule, so a second one conflicts.
  EXPECT_EQ(f.a.post("/send-later/cancel", {{"emailId", first}}), 409);
  EXPECT_EQ(f.a.post_answer("/send-later/times", {{"ids", {first}}}),
            nlohmann::json({{"times", nlohmann::json::object()}}));

  std::string second = f.a.draft(from, to, "Sent one");
  ASSERT_EQ(f.a.post("/send-later",
                     {{"emailId", second}, {"envelope", envelope(from, to)}, {"sendAt", later}}),
            200);
  // Brings the clock to the hour at which the second message is due. The cancelled one had the
  // same time, so it would go out now too if its entry were still there.
  f.s.clock().advance(3600);
  // Delivery happens on the server's own thread, so the test has to wait for it before looking at
  // the folders.
  ASSERT_TRUE(eventually([&] { return !f.b.subjects("inbox").empty(); }));
  EXPECT_EQ(f.b.subjects("inbox"), std::vector<std::string>{"Sent one"});
  EXPECT_EQ(f.a.subjects("sent"), std::vector<std::string>{"Sent one"});
  EXPECT_TRUE(f.a.subjects("scheduled").empty());
  // Once sent it cannot be cancelled, and running the schedule again sends nothing.
  EXPECT_EQ(f.a.post("/send-later/cancel", {{"emailId", second}}), 409);
  EXPECT_EQ(sendlater::scheduler(f.s.app()).send_due(), 0);
  EXPECT_EQ(f.b.subjects("inbox").size(), 1u);
  // The cancelled one never went.
  EXPECT_EQ(f.a.subjects("drafts"), std::vector<std::string>{"Cancelled one"});
}

TEST(Sending, ScheduleRequestsAreChecked) {
  Fixture f;
  const std::string from = f.alice.email, to = f.bob.email;
  std::string id = f.a.draft(from, to, "Checked");
  const std::int64_t later = f.s.app().now() + 60;
  struct Case {
    std::string what;
    // A reference, so the fixture's callers must outlive the table; both live until the end of the
    // test.
    const MailCaller& who;
    json body;
    int status;
  };
  // Each row breaks one thing in an otherwise valid request. The empty recipient list is spelled
  // json::array() because bare braces would not make an array. Someone else's message gets the
  // same 404 as an unknown one, so the answer does not tell Bob that it exists.
  const std::vector<Case> cases = {
      {"no sendAt", f.a, {{"emailId", id}, {"envelope", envelope(from, to)}}, 400},
      {"sendAt not a number",
       f.a,
       {{"emailId", id}, {"envelope", envelope(from, to)}, {"sendAt", "soon"}},
       400},
      {"no recipients",
       f.a,
       {{"emailId", id},
        {"envelope", {{"mailFrom", {{"email", from}}}, {"rcptTo", json::array()}}},
        {"sendAt", later}},
       400},
      {"unknown message",
       f.a,
       {{"emailId", "m999999"}, {"envelope", envelope(from, to)}, {"sendAt", later}},
       404},
      {"someone else's message",
       f.b,
       {{"emailId", id}, {"envelope", envelope(from, to)}, {"sendAt", later}},
       404},
  };
  for (const auto& c : cases) EXPECT_EQ(c.who.post("/send-later", c.body), c.status) << c.what;
  // After all the refusals the message is still an ordinary draft, so a failed request must not
  // move it.
  EXPECT_EQ(f.a.subjects("drafts"), std::vector<std::string>{"Checked"});
}
