// Mail server benchmark, printing figures side by side: Email/query +
// Email/get of 60 headers in one request on a 100,000-message mailbox against
// a 1,000-message baseline (over HTTP and in-process); sync after one new
// message, a 3-word search (also against a server holding only the small
// mailbox) and a window deep in the mailbox; the 60-header request and the
// main interface script (when a built interface is given) with and without
// the Accept-Encoding Chromium sends; a light request beside another client's
// long writes, against the server idle; the request while 500 event streams
// and 200 slow clients are open, against no load, and server memory.
//
// Usage: jmap_bench [MESSAGES] [DIST_DIR]

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "jmap/email_json.h"
#include "mail/bulk.h"
#include "mail/service.h"
#include "main/server.h"
#include "oauth/tokens.h"
#include "util/crypto.h"

using nlohmann::json;

namespace {

// Resident memory of this process, which holds the server and the benchmark's clients alike. For
// "VmRSS:   5120 kB", substr(6) drops the label, stol skips the blanks and stops at the unit,
// giving 5120. Zero means the line was not found.
long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

struct Latency {
  double p50, p99;
};

const char* kChromiumEncodings = "gzip, deflate, br, zstd";

// Sorts its own copy, so the caller's order stays as it was. Needs at least one sample. With 200
// samples p50 is element 100 and p99 element 198, the second largest; with 100 samples p99 is
// element 99, the largest.
Latency percentiles(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

// `accept` empty: no Accept-Encoding and no decompression. `decode` false:
// the answer is taken as sent, so only the server's side and the transfer count.
void set_encoding(httplib::Client& c, httplib::Headers& headers, const std::string& accept,
                  bool decode = true) {
  // Asking for an encoding with decode false leaves the body compressed, which lets measure and
  // measure_get time and size the answer as it was sent.
  c.set_decompress(!accept.empty() && decode);
  if (!accept.empty()) headers.emplace("Accept-Encoding", accept);
}

// Both calls travel in one request over one kept-alive connection: Email/get takes its ids from
// the result of Email/query through "#ids", so no second round trip is needed. When answers are
// decoded, the mailbox must hold at least 60 messages, or the check in the loop ends the program.
Latency measure(int port, const std::string& token, const std::string& account,
                const std::string& inbox, int rounds, const std::string& accept = "",
                bool decode = true) {
  httplib::Client c("127.0.0.1", port);
  c.set_bearer_token_auth(token);
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);
  httplib::Headers headers;
  set_encoding(c, headers, accept, decode);
  json props = {"id",
                "threadId",
                "blobId",
                "mailboxIds",
                "keywords",
                "from",
                "to",
                "cc",
                "bcc",
                "subject",
                "receivedAt",
                "size",
                "preview",
                "hasAttachment",
                "messageId",
                "references",
                "kiv:authentication",
                "kiv:flagDue"};
  // nlohmann::json reads a braced list as an object when all its items are pairs that start with a
  // string, and as an array otherwise. So the filter becomes an object, while a method call with
  // its three items (name, arguments, id) stays an array, as JMAP requires.
  json body = {
      {"using",
       {"urn:ietf:params:jmap:core", "urn:ietf:params:jmap:mail", "urn:kiv:params:jmap:mail"}},
      {"methodCalls",
       {{"Email/query",
         {{"accountId", account},
          {"filter", {{"inMailbox", inbox}}},
          {"sort", {{{"property", "receivedAt"}, {"isAscending", false}}}},
          {"limit", 60}},
         "q"},
        {"Email/get",
         {{"accountId", account},
          {"#ids", {{"resultOf", "q"}, {"name", "Email/query"}, {"path", "/ids"}}},
          {"properties", props}},
         "g"}}}};
  std::string text = body.dump();
  std::vector<double> ms;
  // The first five answers are checked but not counted, which keeps connecting and cold caches out
  // of the figures: 200 rounds send 205 requests.
  for (int i = 0; i < rounds + 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = c.Post("/jmap/api", headers, text, "application/json");
    auto t1 = std::chrono::steady_clock::now();
    // The second response belongs to Email/get, and its item 1 holds the arguments. Parsing comes
    // after t1 and is not timed, whereas decompression happens inside Post and is. A body left
    // compressed cannot be parsed, so with decode false the status alone is checked.
    if (!r || r->status != 200 ||
        (decode && json::parse(r->body)["methodResponses"][1][1]["list"].size() != 60)) {
      std::cerr << "bad answer\n";
      std::exit(1);
    }
    if (i >= 5) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return percentiles(ms);
}

// GET of one file, as a browser fetches the interface's main script.
Latency measure_get(int port, const std::string& path, int rounds, const std::string& accept,
                    std::size_t* bytes, bool decode = true) {
  httplib::Client c("127.0.0.1", port);
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);
  httplib::Headers headers;
  // This choice also decides what *bytes means: the size after decompression when decode is true,
  // the size as sent when a compressed answer is left alone.
  set_encoding(c, headers, accept, decode);
  std::vector<double> ms;
  // Three rounds of warm-up, sent and checked but left out of the samples.
  for (int i = 0; i < rounds + 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = c.Get(path, headers);
    auto t1 = std::chrono::steady_clock::now();
    if (!r || r->status != 200) {
      std::cerr << "bad answer for " << path << "\n";
      std::exit(1);
    }
    *bytes = r->body.size();
    if (i >= 3) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return percentiles(ms);
}

// The largest script of a built interface ("/assets/....js").
std::string main_script(const std::filesystem::path& dist) {
  std::string best;
  std::uintmax_t size = 0;
  std::error_code ec;
  // With an error code passed in, a missing assets folder gives an empty loop instead of an
  // exception, and the result is an empty string.
  for (auto& e : std::filesystem::directory_iterator(dist / "assets", ec)) {
    // A script has to be strictly larger to replace the best so far, so of two equal ones the
    // first met stays, and an empty file is not chosen.
    if (e.path().extension() != ".js" || e.file_size() <= size) continue;
    size = e.file_size();
    best = "/assets/" + e.path().filename().string();
  }
  return best;
}

// A client that sends a request's headers a byte at a time, forever.
int open_connection(int port, const std::string& from) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Binding to a chosen loopback address makes the server see it as the client's address. The
  // local port stays 0, so the kernel picks a free one.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  // On failure the socket is closed here and -1 tells the caller to go without it. Otherwise the
  // caller owns the descriptor and has to close it.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The same work without HTTP: query, then the header records as JSON.
Latency measure_direct(workspace::mail::MailStore& store, const std::string& account,
                       const std::string& inbox, int rounds) {
  workspace::jmap::EmailFetch fetch;
  // Repeats the properties that measure asks for. If the two lists drift apart, the in-process and
  // HTTP figures no longer describe the same work.
  fetch.properties = {"id",
                      "threadId",
                      "blobId",
                      "mailboxIds",
                      "keywords",
                      "from",
                      "to",
                      "cc",
                      "bcc",
                      "subject",
                      "receivedAt",
                      "size",
                      "preview",
                      "hasAttachment",
                      "messageId",
                      "references",
                      "kiv:authentication",
                      "kiv:flagDue"};
  std::vector<double> ms;
  // There is no warm-up here, so the first and possibly colder round counts as well.
  for (int i = 0; i < rounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    workspace::mail::EmailQuery q;
    q.in_mailbox = inbox;
    q.limit = 60;
    auto ids = store.query(account, q).ids;
    json list = json::array();
    for (const auto& e : store.emails(ids))
      list.push_back(workspace::jmap::email_json(e, fetch, store));
    // Turning the list into text belongs to the timed part, because the HTTP answer has to be
    // written out as text too.
    std::string text = list.dump();
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return percentiles(ms);
}

// Holds the latest answer seen by measure_body, so that the function measure_sync passes in can
// read the new state from it. There is one string for the whole process and no lock, so both must
// stay on one thread; the import thread in main does not touch it.
std::string& last_body() {
  static std::string b;
  return b;
}

// p50/p99 of one JMAP request body; `before` runs untimed before each round
// and may return a new body.
Latency measure_body(int port, const std::string& token, std::function<std::string()> next,
                     int rounds, const std::string& accept = "") {
  httplib::Client c("127.0.0.1", port);
  c.set_bearer_token_auth(token);
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);
  httplib::Headers headers;
  set_encoding(c, headers, accept);
  std::vector<double> ms;
  for (int i = 0; i < rounds + 5; ++i) {
    // The body is made before the clock starts, so the work of next(), such as storing a message
    // in measure_sync, stays out of the figure.
    std::string text = next();
    auto t0 = std::chrono::steady_clock::now();
    auto r = c.Post("/jmap/api", headers, text, "application/json");
    auto t1 = std::chrono::steady_clock::now();
    // JMAP reports a failed method call inside an answer with status 200, so the text is searched
    // for an "error" response as well.
    if (!r || r->status != 200 || r->body.find("\"error\"") != std::string::npos) {
      std::cerr << "bad answer: " << (r ? r->body.substr(0, 300) : "no answer") << "\n";
      std::exit(1);
    }
    last_body() = r->body;
    if (i >= 5) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

// A light request (Mailbox/get) `rounds` times: its latency, and how many
// were answered 503 because the database stayed busy past the wait limit.
struct LightResult {
  Latency latency;
  double max_ms = 0;
  int busy = 0;
};

LightResult measure_light(int port, const std::string& token, const std::string& account,
                          int rounds) {
  httplib::Client c("127.0.0.1", port);
  c.set_bearer_token_auth(token);
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);
  // A request may wait a long time behind another client's writes, so a slow answer is given up to
  // 60 s before it counts as a failure.
  c.set_read_timeout(60, 0);
  std::string text = json{{"using", {"urn:ietf:params:jmap:core", "urn:ietf:params:jmap:mail"}},
                          {"methodCalls", {{"Mailbox/get", {{"accountId", account}}, "m"}}}}
                         .dump();
  LightResult out;
  std::vector<double> ms;
  for (int i = 0; i < rounds + 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = c.Post("/jmap/api", text, "application/json");
    auto t1 = std::chrono::steady_clock::now();
    // Here 503 is a result to be counted and not a reason to stop; a lost connection or any status
    // other than 200 and 503 still ends the program.
    if (!r || (r->status != 200 && r->status != 503)) {
      std::cerr << "bad answer: " << (r ? r->body.substr(0, 300) : "no answer") << "\n";
      std::exit(1);
    }
    if (i < 5) continue;
    // The time of a 503 is kept along with the others, so the percentiles and the maximum cover
    // refused requests too. Warm-up rounds enter neither the count nor the times.
    if (r->status == 503) ++out.busy;
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  out.latency = percentiles(ms);
  out.max_ms = *std::max_element(ms.begin(), ms.end());
  return out;
}

json request(json calls) {
  return {{"using",
           {"urn:ietf:params:jmap:core", "urn:ietf:params:jmap:mail", "urn:kiv:params:jmap:mail"}},
          {"methodCalls", std::move(calls)}};
}

// The ratio compares the medians, second over first: 2 ms and 3 ms give 1.50x. The target is
// printed beside it for the reader; nothing here compares the two.
void row(const char* name, Latency small, Latency big, const char* target) {
  std::printf("%-34s %9.2f ms %9.2f ms %7.2fx   target %s\n", name, small.p50, big.p50,
              big.p50 / small.p50, target);
}

// Email/changes + Email/queryChanges after one new message, per round.
Latency measure_sync(workspace::App& app, workspace::mail::MailStore& store, int port,
                     const std::string& token, const std::string& account, const std::string& inbox,
                     int rounds, const std::string& accept = "") {
  auto state = [&] { return store.view_state(account, "Email", {}); };
  // The first round starts from the state read here, and later ones from the newState of the
  // previous answer. Clearing last_body keeps an answer left by an earlier measurement, possibly
  // for another account, from being taken for that state.
  std::string since = state();
  last_body().clear();
  long n = 0;
  return measure_body(
      port, token,
      [&] {
        // The first response is Email/changes, and its newState already covers the message added
        // in the last round. Moving on to it leaves the message added below as the one change to
        // report, so the rounds stay comparable.
        if (!last_body().empty() && last_body().find("newState") != std::string::npos)
          since = json::parse(last_body())["methodResponses"][0][1]["newState"];
        workspace::mail::NewEmail e;
        e.raw = "From: a@x.example\r\nTo: b@x.example\r\nSubject: new " + std::to_string(++n) +
                "\r\nMessage-ID: <sync" + std::to_string(n) + account + "@x>\r\n\r\nHello.\r\n";
        e.mailbox_ids = {inbox};
        // Adding n keeps the dates rising from round to round even when the clock gives the same
        // value twice.
        e.received_at = app.now() + n;
        store.add_email(account, e);
        // One state string serves both calls, as sinceState and as sinceQueryState.
        return request({{"Email/changes", {{"accountId", account}, {"sinceState", since}}, "c"},
                        {"Email/queryChanges",
                         {{"accountId", account},
                          {"filter", {{"inMailbox", inbox}}},
                          {"sort", {{{"property", "receivedAt"}, {"isAscending", false}}}},
                          {"sinceQueryState", since}},
                         "q"}})
            .dump();
      },
      rounds, accept);
}

std::string search_body(const std::string& account) {
  // Unlike window_body, this names no mailbox, so the text is looked for in the whole account.
  return request({{"Email/query",
                   {{"accountId", account},
                    {"filter", {{"text", "about the budget"}}},
                    {"sort", {{{"property", "receivedAt"}, {"isAscending", false}}}},
                    {"limit", 60}},
                   "s"}})
      .dump();
}

std::string window_body(const std::string& account, const std::string& inbox, long position) {
  // The sort puts the newest message first, so position counts from the newest: 0 is the top of
  // the list, and a larger value skips that many newer messages.
  return request({{"Email/query",
                   {{"accountId", account},
                    {"filter", {{"inMailbox", inbox}}},
                    {"sort", {{{"property", "receivedAt"}, {"isAscending", false}}}},
                    {"position", position},
                    {"limit", 60}},
                   "w"}})
      .dump();
}

// Opens raw event-stream connections and keeps them open: one per token in
// turn (each user may hold only a few), from the given local addresses.
std::vector<int> open_streams(int port, const std::vector<std::string>& tokens, int n,
                              const std::vector<std::string>& from) {
  std::vector<int> fds;
  for (int i = 0; i < n; ++i) {
    std::string request =
        "GET /jmap/eventsource?types=*&closeafter=no&ping=30 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Accept: text/event-stream\r\nAuthorization: Bearer " +
        tokens[static_cast<std::size_t>(i) % tokens.size()] + "\r\n\r\n";
    // Tokens and addresses are dealt out in turn. With 63 tokens, 490 streams give tokens 0 to 48
    // eight streams and the rest seven; two addresses get 245 each.
    int fd = open_connection(port, from[static_cast<std::size_t>(i) % from.size()]);
    // A connection that fails is left out and not tried again, so the result may hold fewer than n
    // descriptors. The caller has to close those it gets.
    if (fd < 0) continue;
    if (send(fd, request.data(), request.size(), 0) < 0) {
      close(fd);
      continue;
    }
    fds.push_back(fd);
  }
  return fds;
}

}  // namespace

int main(int argc, char** argv) {
  // Must be at least 60, since measure ends the program when an answer lists fewer headers.
  long big = argc > 1 ? std::stol(argv[1]) : 100000;
  std::filesystem::path dist = argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::path();
  long small = 1000;
  auto dir =
      std::filesystem::temp_directory_path() / ("jmap-bench-" + workspace::crypto::random_id(8));
  workspace::ServerOptions options;
  // Port 0 lets the system pick a free port, which http_port() reports once the server has
  // started.
  options.http_listen = "127.0.0.1:0";
  options.data_dir = dir.string();
  if (!dist.empty()) options.dist_dir = dist.string();
  workspace::WorkspaceServer server(options);
  server.start();
  auto& app = server.app();
  auto tenant = app.users().create_tenant("Bench");
  app.users().add_domain({"bench.test", tenant.id, true, false, ""});
  auto base_user = app.create_user(tenant.id, "base@bench.test", "Base", "password-1", false);
  auto big_user = app.create_user(tenant.id, "big@bench.test", "Big", "password-2", false);
  // The server runs in this process, so this is the store behind its HTTP interface. That is what
  // lets measure_direct run the query without HTTP and measure_sync add mail between two requests.
  auto& store = workspace::mail::service(app).store();
  std::string base_inbox = *store.mailbox_by_role(base_user.id, "inbox");
  std::string big_inbox = *store.mailbox_by_role(big_user.id, "inbox");
  auto t0 = std::chrono::steady_clock::now();
  workspace::mail::generate_bulk(store, base_user.id, base_inbox, small, app.now());
  workspace::mail::generate_bulk(store, big_user.id, big_inbox, big, app.now());
  std::cout << "generated " << small << " + " << big << " messages in "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()
            << " s\n";
  // Tokens are issued directly through the app, so no sign-in over HTTP comes before the
  // measurements.
  std::string base_token =
      workspace::oauth::issue_new_family(app, base_user, "web", "openid", "", "http://bench")
          .access_token;
  std::string big_token =
      workspace::oauth::issue_new_family(app, big_user, "web", "openid", "", "http://bench")
          .access_token;

  Latency a = measure(server.http_port(), base_token, base_user.id, base_inbox, 200);
  Latency b = measure(server.http_port(), big_token, big_user.id, big_inbox, 200);
  std::printf("\nEmail/query + Email/get (60 headers), 200 requests each\n");
  std::printf("%-22s %12s %12s %8s\n", "", "1,000 msgs", "100,000 msgs", "ratio");
  std::printf("%-22s %9.2f ms %9.2f ms %7.2fx\n", "p50", a.p50, b.p50, b.p50 / a.p50);
  std::printf("%-22s %9.2f ms %9.2f ms %7.2fx\n", "p99", a.p99, b.p99, b.p99 / a.p99);
  Latency da = measure_direct(store, base_user.id, base_inbox, 200);
  Latency db = measure_direct(store, big_user.id, big_inbox, 200);
  std::printf("%-22s %9.2f ms %9.2f ms %7.2fx\n", "in-process p50", da.p50, db.p50,
              db.p50 / da.p50);
  std::printf("%-22s %9.2f ms %9.2f ms %7.2fx\n", "in-process p99", da.p99, db.p99,
              db.p99 / da.p99);

  int port = server.http_port();
  std::printf(
      "\nOver HTTP, without and with the Accept-Encoding Chromium sends (p50; 200 requests "
      "each)\n");
  std::printf("%-34s %12s %12s %8s\n", "", "1,000 msgs", "100,000 msgs", "ratio");
  // These bodies stay the same from round to round, so they are built once and the lambdas below
  // just return them.
  std::string base_search = search_body(base_user.id), big_search = search_body(big_user.id);
  std::string w0 = window_body(big_user.id, big_inbox, 0);
  // With the default of 100,000 messages this window starts at position 50,000.
  std::string w50k = window_body(big_user.id, big_inbox, big / 2);
  Latency small_search{};  // the 1,000-message search, without encoding
  // The empty string stands for no Accept-Encoding and comes first. In each pass measure_sync
  // calls add_email 205 times per mailbox, warm-up included, so the mailboxes are not frozen
  // between rows.
  for (const std::string accept : {std::string(), std::string(kChromiumEncodings)}) {
    const bool packed = !accept.empty();
    std::printf("%s\n", packed ? "  with Accept-Encoding" : "  without Accept-Encoding");
    Latency ga = measure(port, base_token, base_user.id, base_inbox, 200, accept);
    Latency gb = measure(port, big_token, big_user.id, big_inbox, 200, accept);
    row("(1) query + get of 60 headers", ga, gb, "<= 1.3x");
    Latency sa = measure_sync(app, store, port, base_token, base_user.id, base_inbox, 200, accept);
    Latency sb = measure_sync(app, store, port, big_token, big_user.id, big_inbox, 200, accept);
    row("(2) changes + queryChanges", sa, sb, "<= 1.3x, below (1)");
    Latency qa = measure_body(
        port, base_token, [&] { return base_search; }, 200, accept);
    Latency qb = measure_body(
        port, big_token, [&] { return big_search; }, 200, accept);
    row("(3) 3-word text search", qa, qb, "<= 3x");
    Latency pa = measure_body(
        port, big_token, [&] { return w0; }, 200, accept);
    Latency pb = measure_body(
        port, big_token, [&] { return w50k; }, 200, accept);
    std::printf("%-34s %9.2f ms %9.2f ms %7.2fx   target <= 1.2x\n", "(4) window at 0 vs at half",
                pa.p50, pb.p50, pb.p50 / pa.p50);
    // Kept from the pass without encoding, because the search on the separate server below is sent
    // without one too.
    if (!packed) small_search = qa;
  }

  // The 1,000-message user's search on a server holding only their mail.
  {
    auto alone_dir = std::filesystem::temp_directory_path() /
                     ("jmap-bench-alone-" + workspace::crypto::random_id(8));
    // The copied options keep port 0, so this server gets a port of its own while the first one
    // goes on running. Its own data folder keeps the two sets of mail apart.
    workspace::ServerOptions o2 = options;
    o2.data_dir = alone_dir.string();
    workspace::WorkspaceServer alone(o2);
    alone.start();
    auto& app2 = alone.app();
    auto t2 = app2.users().create_tenant("Bench");
    app2.users().add_domain({"bench.test", t2.id, true, false, ""});
    auto u2 = app2.create_user(t2.id, "base@bench.test", "Base", "password-1", false);
    auto& store2 = workspace::mail::service(app2).store();
    std::string inbox2 = *store2.mailbox_by_role(u2.id, "inbox");
    workspace::mail::generate_bulk(store2, u2.id, inbox2, small, app2.now());
    std::string tok2 =
        workspace::oauth::issue_new_family(app2, u2, "web", "openid", "", "http://bench")
            .access_token;
    std::string body2 = search_body(u2.id);
    Latency qs = measure_body(
        alone.http_port(), tok2, [&] { return body2; }, 200);
    std::printf("%-34s %9.2f ms %9.2f ms %7.2fx   target <= 1.2x\n",
                "(3b) 1k search: alone vs shared", qs.p50, small_search.p50,
                small_search.p50 / qs.p50);
    // Stopped before its folder is deleted. The overload with an error code keeps a failed removal
    // from throwing and ending the benchmark.
    alone.stop();
    std::error_code ec2;
    std::filesystem::remove_all(alone_dir, ec2);
  }

  // Compression: the same answers with the Accept-Encoding Chromium sends.
  Latency plain = measure(server.http_port(), base_token, base_user.id, base_inbox, 200);
  Latency packed =
      measure(server.http_port(), base_token, base_user.id, base_inbox, 200, kChromiumEncodings);
  std::printf("\nCompression (1,000 msgs, 60 headers), 200 requests each\n");
  std::printf("%-22s %12s %12s %8s\n", "", "no encoding", "chromium's", "ratio");
  std::printf("%-22s %9.2f ms %9.2f ms %7.2fx   (target <= 1.2x)\n", "p50", plain.p50, packed.p50,
              packed.p50 / plain.p50);
  std::printf("%-22s %9.2f ms %9.2f ms %7.2fx\n", "p99", plain.p99, packed.p99,
              packed.p99 / plain.p99);
  // Set against packed, this shows roughly how much of the time is the client's own decompression.
  Latency undecoded = measure(server.http_port(), base_token, base_user.id, base_inbox, 200,
                              kChromiumEncodings, false);
  std::printf("%-22s %9.2f ms %9.2f ms %7.2fx   (answer left compressed: server side)\n",
              "p50, no client decode", plain.p50, undecoded.p50, undecoded.p50 / plain.p50);
  if (!dist.empty()) {
    std::string script = main_script(dist);
    std::size_t raw_bytes = 0, packed_bytes = 0;
    Latency sp = measure_get(server.http_port(), script, 100, "", &raw_bytes);
    Latency sc = measure_get(server.http_port(), script, 100, kChromiumEncodings, &packed_bytes);
    std::printf("%-22s %9.2f ms %9.2f ms %7.2fx   (main script %s, target <= 2x)\n", "script p50",
                sp.p50, sc.p50, sc.p50 / sp.p50, script.c_str());
    // Has to come after the call that fills sc: that one leaves the decompressed size in
    // packed_bytes, and this one replaces it with the size as sent, which the "script bytes" row
    // prints.
    Latency sn =
        measure_get(server.http_port(), script, 100, kChromiumEncodings, &packed_bytes, false);
    std::printf("%-22s %9.2f ms %9.2f ms %7.2fx   (left compressed: server side)\n",
                "script, no decode", sp.p50, sn.p50, sn.p50 / sp.p50);
    std::printf("%-22s %9zu B  %9zu B\n", "script bytes", raw_bytes, packed_bytes);
  }

  // The database shared with long writes: a light request of one user while
  // another user's client imports 1,000 messages a call, one call after the
  // other, against the same request with the server idle.
  {
    auto writer = app.create_user(tenant.id, "writer@bench.test", "W", "password-4", false);
    std::string writer_token =
        workspace::oauth::issue_new_family(app, writer, "web", "openid", "", "http://bench")
            .access_token;
    std::string writer_inbox = *store.mailbox_by_role(writer.id, "inbox");
    httplib::Client wc("127.0.0.1", server.http_port());
    wc.set_bearer_token_auth(writer_token);
    wc.set_read_timeout(300, 0);
    std::string message = "From: w@bench.test\r\nTo: writer@bench.test\r\nSubject: import\r\n\r\n" +
                          std::string(20'000, 'w') + "\r\n";
    // One message of about 20 kB is uploaded once, and the 1,000 entries of the import all name
    // its blob. The request body stays small while asking for 1,000 new messages.
    auto up = wc.Post(("/jmap/upload/" + writer.id).c_str(), message, "message/rfc822");
    std::string blob = json::parse(up->body)["blobId"];
    json emails = json::object();
    for (int i = 0; i < 1000; ++i)
      emails["e" + std::to_string(i)] = {{"blobId", blob}, {"mailboxIds", {{writer_inbox, true}}}};
    std::string import_body =
        json{{"using", {"urn:ietf:params:jmap:core", "urn:ietf:params:jmap:mail"}},
             {"methodCalls",
              {{"Email/import", {{"accountId", writer.id}, {"emails", emails}}, "i"}}}}
            .dump();

    // Has to run before the writer thread starts, or the idle column would include its writes.
    LightResult idle = measure_light(server.http_port(), base_token, base_user.id, 200);
    // The flag and the counter are used by both threads, so they are atomic. import_ms is a plain
    // vector that belongs to the writer thread until join; main must not read it earlier.
    std::atomic<bool> writing{true};
    std::atomic<int> imports{0};
    std::vector<double> import_ms;
    std::thread writer_thread([&] {
      while (writing) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = wc.Post("/jmap/api", import_body, "application/json");
        // Calls that fail are timed as well, while imports counts answers with status 200, so the
        // median may cover more calls than the number printed beside it.
        import_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        if (r && r->status == 200) ++imports;
      }
    });
    // Gives the writer time to get its first import under way before the measured requests begin.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    LightResult loaded = measure_light(server.http_port(), base_token, base_user.id, 200);
    // The writer looks at the flag between calls, so join waits until the import in progress has
    // been answered.
    writing = false;
    writer_thread.join();
    std::sort(import_ms.begin(), import_ms.end());
    std::printf(
        "\nMailbox/get (1,000-msg user) beside another client's Email/import of 1,000 messages "
        "per call\n(200 requests each; database wait limit %lld ms)\n",
        static_cast<long long>(options.database_wait_ms));
    std::printf("%-22s %12s %12s %8s\n", "", "idle", "beside writes", "ratio");
    std::printf("%-22s %9.2f ms %9.2f ms %7.2fx\n", "p50", idle.latency.p50, loaded.latency.p50,
                loaded.latency.p50 / idle.latency.p50);
    std::printf("%-22s %9.2f ms %9.2f ms %7.2fx\n", "p99", idle.latency.p99, loaded.latency.p99,
                loaded.latency.p99 / idle.latency.p99);
    std::printf("%-22s %9.2f ms %9.2f ms\n", "max", idle.max_ms, loaded.max_ms);
    std::printf("%-22s %12d %12d\n", "answered 503 (busy)", idle.busy, loaded.busy);
    // The median below indexes into the vector, which needs at least one entry.
    if (!import_ms.empty())
      std::printf("%-22s %12d   %.0f ms each (median)\n", "imports done", imports.load(),
                  import_ms[import_ms.size() / 2]);
  }

  // Load: event streams of many users and slow clients, from other loopback
  // addresses (each address stays under its connection limit).
  std::vector<std::string> stream_tokens;
  // Spread over 63 users, the 500 streams come to nine for users 0 to 9, eight for 10 to 48 and
  // seven for 49 to 62, if all of them open.
  for (int i = 0; i < 63; ++i) {
    auto u = app.create_user(tenant.id, "s" + std::to_string(i) + "@bench.test", "S", "password-3",
                             false);
    stream_tokens.push_back(
        workspace::oauth::issue_new_family(app, u, "web", "openid", "", "http://bench")
            .access_token);
  }
  auto& hub = app.change_hub();
  // Read after the users are created and before the first stream opens, so their creation does not
  // count as growth.
  long rss0 = rss_kib();
  auto few = open_streams(server.http_port(), stream_tokens, 10, {"127.0.0.2"});
  // Opening a socket does not mean the server has taken up the stream yet; the pause lets it catch
  // up before the memory and the hub's count are read.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  long rss10 = rss_kib();
  std::size_t open10 = hub.open_streams();
  auto many = open_streams(server.http_port(), stream_tokens, 490, {"127.0.0.2", "127.0.0.3"});
  std::vector<int> slow;
  for (int i = 0; i < 200; ++i) {
    int fd = open_connection(server.http_port(), "127.0.0.4");
    // The 31 bytes stop inside the value of X-Slow with no line end, so the server is left waiting
    // for the rest of the headers.
    if (fd >= 0 && send(fd, "GET /healthz HTTP/1.1\r\nX-Slow: ", 31, 0) > 0) slow.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::seconds(4));
  long rss500 = rss_kib();
  std::size_t open500 = hub.open_streams();
  std::atomic<bool> dribbling{true};
  std::thread dribble([&] {
    while (dribbling) {
      // Each byte lengthens the header value without finishing it. MSG_NOSIGNAL turns a write to a
      // closed connection into a plain error; otherwise SIGPIPE would end the whole benchmark.
      for (int fd : slow) send(fd, "x", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  // Same user, mailbox and rounds as plain, so the ratio of the two shows the effect of the open
  // connections.
  Latency loaded = measure(server.http_port(), base_token, base_user.id, base_inbox, 200);
  // The thread may be in its one-second sleep, so join can take about that long. It has to finish
  // before the descriptors in slow are closed below.
  dribbling = false;
  dribble.join();
  std::printf(
      "\nEvent streams (process RSS; the benchmark's client sockets are in the same process)\n");
  std::printf("%-22s %12s %12s\n", "", "10 streams", "500 streams");
  std::printf("%-22s %12zu %12zu\n", "streams being served", open10, open500);
  std::printf("%-22s %9ld KiB %9ld KiB\n", "RSS growth", rss10 - rss0, rss500 - rss0);
  // The counts are unsigned, so this test guards against both a division by zero and a difference
  // that wraps round. If all 490 added streams are served and memory grows by 4,900 KiB, the row
  // shows 10.0 KiB.
  if (open500 > open10)
    std::printf("%-22s %9.1f KiB per stream\n", "",
                double(rss500 - rss10) / double(open500 - open10));
  std::printf("%-22s %9ld KiB\n", "server process RSS", rss500);
  std::printf("\n60 headers (1,000 msgs) under load: 500 streams + %zu slow clients\n",
              slow.size());
  std::printf("%-22s %12s %12s %8s\n", "", "no load", "under load", "ratio");
  std::printf("%-22s %9.2f ms %9.2f ms %7.2fx\n", "p50", plain.p50, loaded.p50,
              loaded.p50 / plain.p50);
  std::printf("%-22s %9.2f ms %9.2f ms %7.2fx\n", "p99", plain.p99, loaded.p99,
              loaded.p99 / plain.p99);
  // The clients' ends are closed first, then the server stops, and its data folder is deleted
  // last, when the server no longer uses it.
  for (int fd : few) close(fd);
  for (int fd : many) close(fd);
  for (int fd : slow) close(fd);
  server.stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
