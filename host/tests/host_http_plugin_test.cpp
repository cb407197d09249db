/*
 * Runs HttpPlugin against a real HTTPS server on the loopback, from the first command to the last
 * byte of the body. A request takes several calls: fetch checks and stores it and returns an id,
 * fetch_send sends it and returns the response head with a second id, and fetch_read_body is
 * repeated on that id until the end marker comes. Server holds the routes for the whole suite, and
 * the fixture's helpers turn the plugin's asynchronous answers into plain return values. Many
 * tests end by checking the bytes that arrived, and some also check that the resource table is
 * empty again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <brotli/encode.h>

#include "http/http_plugin.h"
#include "http/transfer.h"
#include "testing/https_test_server.h"

using corvane::bridge::Bytes;
using corvane::bridge::CommandError;
using corvane::bridge::Invocation;
using corvane::bridge::Outcome;
using corvane::bridge::Responder;
using corvane::http::HttpPlugin;
using corvane::http::TlsTrust;
using corvane::http::UrlScope;
using corvane::resources::ResourceTable;

namespace {

// Five chunks make a body larger than one read hands over, so it always
// arrives in more than one piece, however fast the loopback is.
constexpr std::size_t kChunk = corvane::http::Transfer::kMaxPiece / 4 + 1;

// A body of a length announced up front, over two whole pieces.
const std::string& sized_body() {
  // Built once, on the first call, and shared by the server's thread and the test. The i / 4096
  // term shifts the pattern from block to block, so a lost or swapped block changes the content
  // even where the total length would still fit. The three extra bytes force a third piece after
  // two full ones.
  static const std::string body = [] {
    std::string b(2 * corvane::http::Transfer::kMaxPiece + 3, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 13 + i / 4096) & 0xff);
    return b;
  }();
  return body;
}
// Set once the server has written the last bytes of the sized body.
std::atomic<bool> sized_written{false};

// Text that compresses well but not to nothing: numbered lines, more of
// them decoded than one read hands over.
std::string plain_text() {
  // Comes to 11,888,890 bytes: a million lines with six fixed characters each, plus 5,888,890
  // digits.
  std::string text;
  for (int i = 0; i < 1000000; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

std::string compressed_text() {
  const std::string plain = plain_text();
  std::string packed(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
  // Goes in as the room available and comes back as the number of bytes written, to which the
  // buffer is then cut.
  std::size_t size = packed.size();
  if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                             reinterpret_cast<std::uint8_t*>(packed.data()))) {
    throw std::runtime_error("cannot compress the test body");
  }
  packed.resize(size);
  return packed;
}

// One HTTPS server for the whole suite.
class Server : public ::testing::Environment {
 public:
  // Static, so that the route handlers and the fixture can reach the server. It is set only
  // between SetUp and TearDown, which the test framework runs before the first test and after the
  // last.
  static corvane::testing::HttpsTestServer* instance;

  void SetUp() override {
    instance = new corvane::testing::HttpsTestServer();
    auto& s = instance->server();
    s.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
      res.set_header("X-Answer", "42");
    });
    const auto redirect = [](const char* to, int status) {
      return [to, status](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(to, status);
      };
    };
    s.Get("/r1", redirect("/r2", 302));
    s.Get("/r2", redirect("/r3", 301));
    s.Get("/r3", redirect("/hello", 307));
    s.Get("/loop", redirect("/loop", 302));
    for (int status : {301, 302, 303, 307, 308}) {
      // Both /post-N and its target /method are on this server, and /method reports what it
      // received, so the answer shows what the client made of the redirect.
      s.Post("/post-" + std::to_string(status),
             [status](const httplib::Request&, httplib::Response& res) {
               res.set_redirect("/method", status);
             });
    }
    const auto method = [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + " " + req.get_header_value("Content-Type") + " " + req.body,
                      "text/plain");
    };
    s.Get("/method", method);
    s.Post("/method", method);
    // Leads to the same server and port under the name localhost, so only the host name makes it
    // another origin. The route after it keeps an address but drops from https to http.
    s.Get("/away", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("https://localhost:" + std::to_string(instance->port()) + "/hello", 302);
    });
    s.Get("/plain", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(instance->port()) + "/hello", 302);
    });
    s.Get("/no-content", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    s.Get("/teapot", [](const httplib::Request&, httplib::Response& res) { res.status = 418; });
    s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider(
          "application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
            // The offset counts the bytes written so far, so it tells which chunk is due: at 2 *
            // kChunk the letter is 'c'. After five chunks, 'a' to 'e', done() ends the body
            // properly.
            if (offset >= 5 * kChunk) {
              sink.done();
              return true;
            }
            std::string piece(kChunk, static_cast<char>('a' + offset / kChunk));
            return sink.write(piece.data(), piece.size());
          });
    });
    s.Get("/sized", [](const httplib::Request&, httplib::Response& res) {
      // Clears what an earlier request may have left, or the test would go on before this body has
      // been written.
      sized_written = false;
      res.set_content_provider(sized_body().size(), "application/octet-stream",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // Writes at most 1 MiB at a time; the library calls again with
                                 // the new offset until the announced length is reached. The flag
                                 // is set after the write has succeeded, so it means that the last
                                 // bytes have been handed to the socket.
                                 const std::size_t n = std::min<std::size_t>(length, 1 << 20);
                                 if (!sink.write(sized_body().data() + offset, n)) return false;
                                 if (offset + n == sized_body().size()) sized_written = true;
                                 return true;
                               });
    });
    s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [](size_t offset, httplib::DataSink& sink) {
                                         if (offset > (std::size_t{1} << 31))
                                           return false;  // a bound, should the client never cancel
                                         std::string piece(64 * 1024, 'x');
                                         return sink.write(piece.data(), piece.size());
                                       });
    });
    // A Brotli body for clients that offer it, sent in small chunks.
    s.Get("/compressed", [](const httplib::Request& req, httplib::Response& res) {
      const std::string offered = req.get_header_value("Accept-Encoding");
      // A client that does not offer Brotli gets the offered encodings back as text, which the
      // test prints when the status is not 200.
      if (offered.find("br") == std::string::npos) {
        res.status = 406;
        res.set_content("offered: " + offered, "text/plain");
        return;
      }
      // Shared ownership, because the provider below runs after this handler has returned and
      // needs the packed text until the last chunk.
      auto packed = std::make_shared<std::string>(compressed_text());
      res.set_header("Content-Encoding", "br");
      res.set_chunked_content_provider(
          "text/plain", [packed](size_t offset, httplib::DataSink& sink) {
            if (offset >= packed->size()) {
              sink.done();
              return true;
            }
            const auto n = std::min<std::size_t>(4096, packed->size() - offset);
            return sink.write(packed->data() + offset, n);
          });
    });
    s.Post("/headers", [](const httplib::Request& req, httplib::Response& res) {
      // The separators keep an absent header visible as an empty field, as in "yes||3".
      res.set_content(req.get_header_value("X-Probe") + "|" + req.get_header_value("Content-Type") +
                          "|" + req.get_header_value("Content-Length"),
                      "text/plain");
    });
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "application/octet-stream");
    });
    // Comes last, so that the routes are all in place before the first connection.
    instance->start();
  }
  void TearDown() override {
    delete instance;
    instance = nullptr;
  }
};
corvane::testing::HttpsTestServer* Server::instance = nullptr;
// The initialiser is there for its effect: it registers the environment before main starts running
// tests. The framework owns the object from then on and deletes it.
const auto* const kServer = ::testing::AddGlobalTestEnvironment(new Server);

class HttpPluginTest : public ::testing::Test {
 protected:
  // The plugin is limited to the test server's origin and trusts its certificate. It also refers
  // to resources_, which must therefore stay declared before plugin_, so that it is built first
  // and destroyed last.
  HttpPluginTest()
      : plugin_(resources_, std::make_shared<UrlScope>(Server::instance->base_url()),
                std::make_shared<TlsTrust>(Server::instance->certificate_pem())) {}

  // Waits for the answer, which the plugin may give from another thread. A CommandError thrown by
  // handle() becomes a failed Outcome, as the bridge would make it. The promise is declared
  // outside the try block because a Responder dropped during the throw may still answer into it.
  Outcome call(HttpPlugin& plugin, const std::string& command, nlohmann::json args,
               Bytes blob = {}) {
    Invocation invocation;
    invocation.command = "plugin:http|" + command;
    invocation.args = std::move(args);
    if (!blob.empty()) invocation.blobs.push_back(std::move(blob));
    std::promise<Outcome> done;
    auto future = done.get_future();
    try {
      plugin.handle(command, invocation,
                    Responder([&done](Outcome o) { done.set_value(std::move(o)); }));
    } catch (const CommandError& e) {
      return Outcome{false, nullptr, std::nullopt, e.what()};
    }
    return future.get();
  }
  Outcome call(const std::string& command, nlohmann::json args, Bytes blob = {}) {
    return call(plugin_, command, std::move(args), std::move(blob));
  }
  // A call whose answer is awaited later.
  std::future<Outcome> start(const std::string& command, nlohmann::json args) {
    // Runs on a thread of its own at once. The arguments are copied, but the fixture is used
    // through this, so the future has to be finished before the test ends; its destructor waits
    // for that.
    return std::async(std::launch::async, [this, command, args] { return call(command, args); });
  }

  nlohmann::json config(const std::string& method, const std::string& path) {
    return {{"clientConfig",
             {{"method", method},
              {"url", Server::instance->base_url() + path},
              {"headers", nlohmann::json::array()}}}};
  }

  // fetch + fetch_send; the send's outcome.
  Outcome send(nlohmann::json args, Bytes blob = {}) {
    // The JSON value of a successful fetch is the request's id. A fetch that fails is returned as
    // it is, so a caller sees the first error of either step.
    const auto fetched = call("fetch", std::move(args), std::move(blob));
    if (!fetched.ok) return fetched;
    return call("fetch_send", {{"rid", fetched.json}});
  }

  struct Body {
    Bytes data;
    int pieces = 0;
    std::size_t largest = 0;
    std::string error;
  };
  // The last byte of each answer is a marker: 0 after data and 1 at the end, where no data is
  // expected. The body "hello" may arrive as its five letters followed by 0, and then as a single
  // 1. On an error the data read so far is returned with the message.
  Body read_all(std::uint32_t rid) {
    Body body;
    for (;;) {
      const auto piece = call("fetch_read_body", {{"rid", rid}});
      if (!piece.ok) {
        body.error = piece.error;
        return body;
      }
      EXPECT_TRUE(piece.bytes.has_value());
      EXPECT_FALSE(piece.bytes->empty());
      if (piece.bytes->back() == 1) return body;
      ++body.pieces;
      // The marker byte is left out, so that largest can be compared with kMaxPiece.
      body.largest = std::max(body.largest, piece.bytes->size() - 1);
      body.data.insert(body.data.end(), piece.bytes->begin(), piece.bytes->end() - 1);
    }
  }
  static std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

  ResourceTable resources_;
  HttpPlugin plugin_;
};

TEST_F(HttpPluginTest, AnswersWithStatusHeadersUrlAndBody) {
  const auto sent = send(config("GET", "/hello"));
  ASSERT_TRUE(sent.ok) << sent.error;
  EXPECT_EQ(sent.json["status"], 200);
  EXPECT_EQ(sent.json["statusText"], "OK");
  EXPECT_EQ(sent.json["url"], Server::instance->base_url() + "/hello");
  const auto& headers = sent.json["headers"];
  // Headers come as a list of [name, value] pairs.
  EXPECT_NE(std::find(headers.begin(), headers.end(), nlohmann::json::array({"X-Answer", "42"})),
            headers.end());
  EXPECT_EQ(text(read_all(sent.json["rid"]).data), "hello");
  EXPECT_EQ(resources_.size(), 0u) << "request and body are released once read";
}

TEST_F(HttpPluginTest, SuppliesAStatusTextWhereTheServerGivesNone) {
  const auto sent = send(config("GET", "/teapot"));
  ASSERT_TRUE(sent.ok) << sent.error;
  EXPECT_EQ(sent.json["status"], 418);
  EXPECT_FALSE(sent.json["statusText"].get<std::string>().empty());
}

TEST_F(HttpPluginTest, FollowsARedirectChainAndReportsTheAddressReachedLast) {
  // Takes three hops, /r1 to /r2 to /r3 to /hello, by way of 302, 301 and 307.
  const auto sent = send(config("GET", "/r1"));
  ASSERT_TRUE(sent.ok) << sent.error;
  EXPECT_EQ(sent.json["status"], 200);
  EXPECT_EQ(sent.json["url"], Server::instance->base_url() + "/hello");
  EXPECT_EQ(text(read_all(sent.json["rid"]).data), "hello");
}

TEST_F(HttpPluginTest, SwitchesPostToGetOn301To303AndKeepsItOn307And308) {
  // The answer is method, content type and body joined by spaces. "GET  " with both spaces
  // therefore means that the content type was dropped along with the body, while 307 and 308
  // repeat the request in full.
  const struct {
    int status;
    const char* answer;
  } cases[] = {
      {301, "GET  "},
      {302, "GET  "},
      {303, "GET  "},
      {307, "POST text/plain a=1"},
      {308, "POST text/plain a=1"},
  };
  for (const auto& c : cases) {
    auto args = config("POST", "/post-" + std::to_string(c.status));
    args["clientConfig"]["headers"] =
        nlohmann::json::array({nlohmann::json::array({"Content-Type", "text/plain"})});
    args["clientConfig"]["data"] = {{"$bytes", 0}};
    const auto sent = send(args, Bytes{'a', '=', '1'});
    ASSERT_TRUE(sent.ok) << c.status << ": " << sent.error;
    EXPECT_EQ(text(read_all(sent.json["rid"]).data), c.answer) << c.status;
  }
}

TEST_F(HttpPluginTest, RefusesARedirectHopOffTheServersOrigin) {
  // The first request is within the scope, so the refusal has to come from checking the address of
  // the redirect itself.
  for (const char* path : {"/away", "/plain"}) {
    const auto sent = send(config("GET", path));
    EXPECT_FALSE(sent.ok) << path;
    EXPECT_NE(sent.error.find("refused"), std::string::npos) << sent.error;
  }
}

TEST_F(HttpPluginTest, StopsEndlessRedirectsAndCanLeaveThemUnfollowed) {
  auto sent = send(config("GET", "/loop"));
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.error, "too many redirects");

  auto args = config("GET", "/r1");
  // With no redirects allowed the 302 itself is the result, not an error, and the address stays
  // the one that was asked for.
  args["clientConfig"]["maxRedirections"] = 0;
  sent = send(args);
  ASSERT_TRUE(sent.ok) << sent.error;
  EXPECT_EQ(sent.json["status"], 302);
  EXPECT_EQ(sent.json["url"], Server::instance->base_url() + "/r1");
}

TEST_F(HttpPluginTest, A204HasAnEmptyBody) {
  const auto sent = send(config("GET", "/no-content"));
  ASSERT_TRUE(sent.ok) << sent.error;
  EXPECT_EQ(sent.json["status"], 204);
  EXPECT_EQ(sent.json["statusText"], "No Content");
  // Even an empty body has an id and is read once, which yields the end marker straight away.
  const auto body = read_all(sent.json["rid"]);
  EXPECT_TRUE(body.error.empty());
  EXPECT_TRUE(body.data.empty());
}

TEST_F(HttpPluginTest, StreamsAChunkedBodyPieceByPiece) {
  const auto sent = send(config("GET", "/chunked"));
  ASSERT_TRUE(sent.ok) << sent.error;
  const auto body = read_all(sent.json["rid"]);
  ASSERT_TRUE(body.error.empty()) << body.error;
  ASSERT_EQ(body.data.size(), 5 * kChunk);
  // Looks at the first byte of each chunk; a missing or misplaced chunk would shift the letters.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(body.data[i * kChunk], 'a' + i);
  EXPECT_GE(body.pieces, 2);
}

TEST_F(HttpPluginTest, HandsALongBodyOverInWholePiecesOnceItHasArrived) {
  const auto sent = send(config("GET", "/sized"));
  ASSERT_TRUE(sent.ok) << sent.error;
  // Let the transfer fill its buffer and pause before the first read: the
  // server can write the last bytes only once the transfer has taken most of
  // the body off the socket; a busy machine may take a while to get there.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!sized_written && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(sized_written);
  // The server's last write may still sit in the socket buffers, so the transfer gets a moment
  // more to take it in.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto body = read_all(sent.json["rid"]);
  ASSERT_TRUE(body.error.empty()) << body.error;
  EXPECT_TRUE(text(body.data) == sized_body()) << "the body differs";
  // With enough data waiting, a read must hand over a full piece, neither the small portions the
  // network delivered nor more than the limit. The total of 2 * kMaxPiece + 3 bytes then needs at
  // least three reads.
  EXPECT_EQ(body.largest, corvane::http::Transfer::kMaxPiece);
  EXPECT_GE(body.pieces, 3);
}

TEST_F(HttpPluginTest, RunsManyRequestsAtOnceEachWithItsOwnIds) {
  constexpr int kRequests = 12;
  std::vector<std::uint32_t> bodies;
  // Even numbers get the chunked body and odd ones are redirected to "hello". All twelve response
  // heads are in before the first body is read, so the transfers are open side by side.
  for (int i = 0; i < kRequests; ++i) {
    const auto sent = send(config("GET", i % 2 == 0 ? "/chunked" : "/r1"));
    ASSERT_TRUE(sent.ok) << sent.error;
    bodies.push_back(sent.json["rid"]);
  }
  std::sort(bodies.begin(), bodies.end());
  // After sorting, equal ids would be neighbours and std::unique would return an earlier end.
  EXPECT_EQ(std::unique(bodies.begin(), bodies.end()), bodies.end());
  // Read them interleaved, one piece each in turn.
  std::vector<Body> read(kRequests);
  std::vector<bool> done(kRequests, false);
  // Counts the bodies that have not ended. A finished one is skipped from then on, because its id
  // is released with the end marker.
  for (int open = kRequests; open > 0;) {
    for (int i = 0; i < kRequests; ++i) {
      if (done[i]) continue;
      const auto piece = call("fetch_read_body", {{"rid", bodies[i]}});
      ASSERT_TRUE(piece.ok) << piece.error;
      if (piece.bytes->back() == 1) {
        done[i] = true;
        --open;
      } else {
        read[i].data.insert(read[i].data.end(), piece.bytes->begin(), piece.bytes->end() - 1);
      }
    }
  }
  std::size_t total = 0;
  for (const auto& body : read) total += body.data.size();
  // Half the requests bring five chunks and the other half the five letters of "hello".
  EXPECT_EQ(total, (kRequests / 2) * (5 * kChunk + 5));
  EXPECT_EQ(resources_.size(), 0u);
}

TEST_F(HttpPluginTest, OffersCompressionAndStreamsTheDecodedBody) {
  const auto sent = send(config("GET", "/compressed"));
  ASSERT_TRUE(sent.ok) << sent.error;
  // The message is evaluated only on failure, so reading the body there does not use it up for the
  // check that follows.
  ASSERT_EQ(sent.json["status"], 200) << text(read_all(sent.json["rid"]).data);
  const auto body = read_all(sent.json["rid"]);
  EXPECT_EQ(text(body.data), plain_text());
  EXPECT_GT(body.pieces, 1) << "the decoded body arrives piece by piece";
}

TEST_F(HttpPluginTest, CancellingMidBodyStopsTheTransfer) {
  const auto sent = send(config("GET", "/endless"));
  ASSERT_TRUE(sent.ok) << sent.error;
  const std::uint32_t rid = sent.json["rid"];
  // Reads a few pieces first, so that the cancel meets a transfer that is already delivering data.
  for (int i = 0; i < 3; ++i) {
    const auto piece = call("fetch_read_body", {{"rid", rid}});
    ASSERT_TRUE(piece.ok) << piece.error;
    EXPECT_EQ(piece.bytes->back(), 0);
  }
  EXPECT_TRUE(call("fetch_cancel_body", {{"rid", rid}}).ok);
  const auto after = call("fetch_read_body", {{"rid", rid}});
  EXPECT_FALSE(after.ok);
  EXPECT_TRUE(call("fetch_cancel_body", {{"rid", rid}}).ok) << "cancelling twice is harmless";
  plugin_.shutdown();  // joins the worker: returns only if the transfer stopped
}

TEST_F(HttpPluginTest, CancellingARequestFailsItsSend) {
  const auto fetched = call("fetch", config("GET", "/hello"));
  ASSERT_TRUE(fetched.ok);
  // Cancelling before the send must leave the id known, because the send is expected to say that
  // the request was cancelled and not that the id is unknown.
  EXPECT_TRUE(call("fetch_cancel", {{"rid", fetched.json}}).ok);
  const auto sent = call("fetch_send", {{"rid", fetched.json}});
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.error, "Request cancelled");
}

TEST_F(HttpPluginTest, SendsHeadersAndRawBodyBytes) {
  auto args = config("POST", "/headers");
  args["clientConfig"]["headers"] =
      nlohmann::json::array({nlohmann::json::array({"X-Probe", "yes"})});
  // The body is given as a plain array of numbers here instead of a reference to a blob; the
  // server sees its length as 3.
  args["clientConfig"]["data"] = nlohmann::json::array({1, 2, 3});
  const auto sent = send(args);
  ASSERT_TRUE(sent.ok) << sent.error;
  // No content type is invented for a body the caller did not type.
  EXPECT_EQ(text(read_all(sent.json["rid"]).data), "yes||3");
}

TEST_F(HttpPluginTest, TakesALargeBodyInPiecesUntilItIsSent) {
  auto args = config("POST", "/echo");
  args["clientConfig"]["data"] = {{"$bytes", 0}};
  const auto fetched = call("fetch", args, Bytes{'a', 'b'});
  ASSERT_TRUE(fetched.ok) << fetched.error;
  const auto rid = fetched.json;
  // The blob index counts within one call, so it is 0 again for this piece. The next piece comes
  // as numbers, 100 and 101 being 'd' and 'e'.
  EXPECT_TRUE(call("fetch_append_body", {{"rid", rid}, {"data", {{"$bytes", 0}}}}, Bytes{'c'}).ok);
  EXPECT_TRUE(call("fetch_append_body", {{"rid", rid}, {"data", {100, 101}}}).ok);
  const auto sent = call("fetch_send", {{"rid", rid}});
  ASSERT_TRUE(sent.ok) << sent.error;
  EXPECT_EQ(text(read_all(sent.json["rid"]).data), "abcde");

  // Nothing is added once the request has gone; a request made without a
  // body may still get one in pieces.
  EXPECT_FALSE(call("fetch_append_body", {{"rid", rid}, {"data", {1}}}).ok);
  const auto later = call("fetch", config("POST", "/echo"));
  ASSERT_TRUE(later.ok);
  ASSERT_TRUE(
      call("fetch_append_body", {{"rid", later.json}, {"data", {{"$bytes", 0}}}}, Bytes{'x', 'y'})
          .ok);
  const auto later_sent = call("fetch_send", {{"rid", later.json}});
  ASSERT_TRUE(later_sent.ok) << later_sent.error;
  EXPECT_EQ(text(read_all(later_sent.json["rid"]).data), "xy");
  EXPECT_FALSE(call("fetch_append_body", {{"rid", later.json}, {"data", {1}}}).ok);
  EXPECT_FALSE(call("fetch_append_body", {{"rid", 99999}, {"data", {1}}}).ok);
}

TEST_F(HttpPluginTest, StreamsABodyAnnouncedByLengthWhileItIsSent) {
  auto args = config("POST", "/echo");
  args["clientConfig"]["data"] = {{"$bytes", 0}};
  // Six bytes are announced and two come with the fetch, which leaves four to be appended while
  // the request is under way.
  args["clientConfig"]["bodyLength"] = 6;
  const auto fetched = call("fetch", args, Bytes{'a', 'b'});
  ASSERT_TRUE(fetched.ok) << fetched.error;
  const auto rid = fetched.json;
  // Needs a thread of its own: /echo answers after the whole body has arrived, so fetch_send
  // cannot finish before the pieces below are appended.
  auto sent = start("fetch_send", {{"rid", rid}});
  // Each piece is answered once it has gone; more than announced is refused.
  EXPECT_TRUE(call("fetch_append_body", {{"rid", rid}, {"data", {99, 100}}}).ok);
  // Four bytes are in by now, and three more would make seven. The refused piece must not count
  // towards the total, as the two bytes after it complete the body.
  const auto too_much = call("fetch_append_body", {{"rid", rid}, {"data", {1, 2, 3}}});
  EXPECT_FALSE(too_much.ok);
  EXPECT_NE(too_much.error.find("6 bytes announced"), std::string::npos) << too_much.error;
  EXPECT_TRUE(call("fetch_append_body", {{"rid", rid}, {"data", {101, 102}}}).ok);
  const auto head = sent.get();
  ASSERT_TRUE(head.ok) << head.error;
  EXPECT_EQ(text(read_all(head.json["rid"]).data), "abcdef");
}

TEST_F(HttpPluginTest, CancellingAStreamedBodyEndsTheRequestAndItsPieces) {
  auto args = config("POST", "/echo");
  args["clientConfig"]["data"] = {{"$bytes", 0}};
  // One byte of the thousand is supplied, so the request cannot complete and only the cancel can
  // end it. The cancel may come before or after the send has begun; the result has to be the same.
  args["clientConfig"]["bodyLength"] = 1000;
  const auto fetched = call("fetch", args, Bytes{'a'});
  ASSERT_TRUE(fetched.ok) << fetched.error;
  const auto rid = fetched.json;
  auto sent = start("fetch_send", {{"rid", rid}});
  EXPECT_TRUE(call("fetch_cancel", {{"rid", rid}}).ok);
  const auto head = sent.get();
  EXPECT_FALSE(head.ok);
  EXPECT_EQ(head.error, "Request cancelled");
  EXPECT_FALSE(call("fetch_append_body", {{"rid", rid}, {"data", {1}}}).ok);
}

TEST_F(HttpPluginTest, RefusesBadRequestsBeforeSendingAnything) {
  // Each of these must already fail in fetch, before any connection is made. The line break in a
  // header value would otherwise start a second header on the wire, and a bodyLength of 2
  // contradicts the three bytes given.
  const struct {
    const char* what;
    nlohmann::json client_config;
  } cases[] = {
      {"foreign host", {{"method", "GET"}, {"url", "https://example.com/"}}},
      {"plain http", {{"method", "GET"}, {"url", "http://127.0.0.1/"}}},
      {"header injection",
       {{"method", "GET"},
        {"url", Server::instance->base_url() + "/"},
        {"headers", nlohmann::json::array({nlohmann::json::array({"X-A", "1\r\nX-B: 2"})})}}},
      {"bad header name",
       {{"method", "GET"},
        {"url", Server::instance->base_url() + "/"},
        {"headers", nlohmann::json::array({nlohmann::json::array({"X A", "1"})})}}},
      {"bad method", {{"method", "GE T"}, {"url", Server::instance->base_url() + "/"}}},
      {"body length below the data's",
       {{"method", "POST"},
        {"url", Server::instance->base_url() + "/echo"},
        {"data", {1, 2, 3}},
        {"bodyLength", 2}}},
      {"negative body length",
       {{"method", "POST"}, {"url", Server::instance->base_url() + "/echo"}, {"bodyLength", -1}}},
      {"disabled TLS checks",
       {{"method", "GET"},
        {"url", Server::instance->base_url() + "/"},
        {"danger", {{"acceptInvalidCerts", true}}}}},
  };
  for (const auto& c : cases) {
    const auto fetched = call("fetch", {{"clientConfig", c.client_config}});
    EXPECT_FALSE(fetched.ok) << c.what;
  }
  // A refused fetch must not leave a request behind in the table.
  EXPECT_EQ(resources_.size(), 0u);
}

TEST_F(HttpPluginTest, DoesNotTrustAnUnknownCertificate) {
  ResourceTable resources;
  HttpPlugin untrusting(resources, std::make_shared<UrlScope>(Server::instance->base_url()),
                        std::make_shared<TlsTrust>(""));
  // The fetch still succeeds, because the server's certificate is first looked at when fetch_send
  // connects.
  const auto fetched = call(untrusting, "fetch", config("GET", "/hello"));
  ASSERT_TRUE(fetched.ok);
  const auto sent = call(untrusting, "fetch_send", {{"rid", fetched.json}});
  EXPECT_FALSE(sent.ok);
}

}  // namespace
