/*
 * Runs a real server inside the test process and drives its sign-in over loopback HTTP. The
 * fixture holds the data folder, a clock shared with the server and one tenant; users are created
 * directly on the app object, while requests go through short-lived clients. Mailed codes are read
 * back from the outbox files on disk. The OAuth helpers form a chain: a PKCE pair feeds the
 * authorize post, and the returned code goes with the verifier to the token endpoint.
 */
#include "test_server.h"

#include <fstream>
#include <iterator>
#include <regex>

#include "util/crypto.h"

namespace workspace::testing {

std::filesystem::path fresh_dir(const std::string& tag) {
  auto dir =
      std::filesystem::temp_directory_path() / ("ws-test-" + tag + "-" + crypto::random_id(10));
  std::filesystem::create_directories(dir);
  return dir;
}

TestServer::TestServer(const std::string& seed, std::int64_t access_ttl,
                       const std::function<void(ServerOptions&)>& adjust)
    : dir_(fresh_dir("server")), clock_(std::make_shared<Clock>()) {
  ServerOptions o;
  // Port 0 lets the system pick a free port, so callers must ask port() for the real one after the
  // start.
  o.http_listen = "127.0.0.1:0";
  o.data_dir = dir_.string();
  o.seed = seed;
  o.access_token_ttl = access_ttl;
  // Runs after the defaults, so it can override them. Keep data_dir unchanged: the outbox lookup
  // and the cleanup use dir_.
  if (adjust) adjust(o);
  server_ = std::make_unique<WorkspaceServer>(o, clock_);
  server_->start();
  auto& users = server_->app().users();
  // If the domain already exists its tenant is reused, and join.test is not added here.
  if (auto d = users.domain("corp.test")) {
    tenant_id_ = d->tenant_id;
  } else {
    tenant_id_ = users.create_tenant("Corp").id;
    users.add_domain({"corp.test", tenant_id_, true, false, "t"});
    users.add_domain({"join.test", tenant_id_, true, true, "t"});
  }
}

TestServer::~TestServer() {
  // The server must be stopped and destroyed before its data folder is removed. The error code
  // keeps a failed removal from throwing in a destructor.
  server_->stop();
  server_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::unique_ptr<httplib::Client> TestServer::client() const {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port());
  // authorize() reads the code from the 302's Location header, which following the redirect would
  // lose.
  c->set_follow_location(false);
  c->set_read_timeout(20, 0);
  return c;
}

User TestServer::add_user(const std::string& local, const std::string& password, bool admin,
                          const std::string& recovery) {
  return app().create_user(tenant_id_, local + "@corp.test", "", password, admin, recovery);
}

std::pair<int, nlohmann::json> TestServer::post_json(const std::string& path,
                                                     const nlohmann::json& body) {
  auto res = client()->Post(path.c_str(), body.dump(), "application/json");
  // Status 0 means no HTTP response arrived. A body that isn't JSON yields a discarded value
  // instead of an exception.
  if (!res) return {0, nullptr};
  return {res->status, nlohmann::json::parse(res->body, nullptr, false)};
}

namespace {
std::vector<std::filesystem::path> outbox_files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With the error code, a missing outbox gives an empty list instead of throwing.
  for (auto& e : std::filesystem::directory_iterator(dir / "outbox", ec)) {
    if (e.path().extension() == ".eml") files.push_back(e.path());
  }
  // Sorted by path, so "latest" below means last by file name.
  std::sort(files.begin(), files.end());
  return files;
}
}  // namespace

std::optional<std::string> TestServer::latest_code(const std::string& recipient) const {
  auto files = outbox_files(dir_);
  static const std::regex code_re("\\b([0-9]{6})\\b");
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    std::ifstream in(*it);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The trailing CRLF stops a recipient from matching a longer address that starts with it.
    if (text.find("X-Envelope-To: " + recipient + "\r\n") == std::string::npos) continue;
    auto body = text.find("\r\n\r\n");
    std::smatch m;
    // Starts at the blank line after the headers, so digits in them can't pass for a code. Mail
    // without a code is skipped in favour of an older one.
    std::string rest = text.substr(body == std::string::npos ? 0 : body);
    if (std::regex_search(rest, m, code_re)) return m[1].str();
  }
  return std::nullopt;
}

std::size_t TestServer::outbox_count() const { return outbox_files(dir_).size(); }

Pkce make_pkce() {
  Pkce p;
  p.verifier = crypto::base64url_encode(crypto::random_bytes(32));
  // S256 hashes the encoded verifier text, not the 32 raw bytes.
  p.challenge = crypto::base64url_encode(crypto::sha256(p.verifier));
  return p;
}

namespace {
std::string query_value(const std::string& url, const std::string& name) {
  auto q = url.find('?');
  if (q == std::string::npos) return {};
  httplib::Params params;
  httplib::detail::parse_query_text(url.substr(q + 1), params);
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}
}  // namespace

AuthorizeResult authorize(TestServer& s, const std::string& username, const std::string& password,
                          const std::string& otp, const Pkce& pkce, const std::string& redirect_uri,
                          const std::string& state) {
  httplib::Params form = {
      {"response_type", "code"},
      {"client_id", "web"},
      {"redirect_uri", redirect_uri.empty() ? s.redirect_uri() : redirect_uri},
      {"scope", "openid email profile"},
      {"state", state},
      {"nonce", "n0nce"},
      {"code_challenge", pkce.challenge},
      {"code_challenge_method", "S256"},
      {"username", username},
      {"password", password},
  };
  if (!otp.empty()) form.emplace("otp", otp);
  auto res = s.client()->Post("/oauth/authorize", form);
  AuthorizeResult r;
  if (!res) return r;
  r.status = res->status;
  // Success and redirected errors both arrive as 302; r.code or r.error tells them apart.
  if (res->status == 302) {
    std::string location = res->get_header_value("Location");
    r.code = query_value(location, "code");
    r.state = query_value(location, "state");
    r.error = query_value(location, "error");
  } else {
    auto body = nlohmann::json::parse(res->body, nullptr, false);
    if (body.is_object()) r.error = body.value("error_description", "");
  }
  return r;
}

std::pair<int, nlohmann::json> token_request(TestServer& s, const httplib::Params& form) {
  auto res = s.client()->Post("/oauth/token", form);
  if (!res) return {0, nullptr};
  return {res->status, nlohmann::json::parse(res->body, nullptr, false)};
}

nlohmann::json sign_in(TestServer& s, const std::string& username, const std::string& password,
                       const std::string& otp) {
  Pkce pkce = make_pkce();
  auto a = authorize(s, username, password, otp, pkce);
  if (a.code.empty()) return {};
  auto [status, body] = token_request(s, {{"grant_type", "authorization_code"},
                                          {"code", a.code},
                                          {"client_id", "web"},
                                          {"redirect_uri", s.redirect_uri()},
                                          {"code_verifier", pkce.verifier}});
  return status == 200 ? body : nlohmann::json();
}

nlohmann::json jwt_payload(const std::string& jwt) {
  auto first = jwt.find('.');
  auto second = jwt.find('.', first + 1);
  // For "a.b.c" the dots are at 1 and 3, so substr(2, 1) gives "b". The signature is not checked.
  if (first == std::string::npos || second == std::string::npos) return {};
  auto decoded = crypto::base64url_decode(jwt.substr(first + 1, second - first - 1));
  if (!decoded) return {};
  return nlohmann::json::parse(*decoded, nullptr, false);
}

}  // namespace workspace::testing
