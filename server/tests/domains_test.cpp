// Domains over real HTTP against a real DNS server (NSD on loopback): the
// ownership proof, who may do what, DKIM keys and the signatures of mail
// leaving the server checked by an independent verifier (python3-dkim), and
// the live deliverability checks against zones that pass and fail them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/network_options.h"
#include "delivery/outgoing.h"
#include "domains/checks.h"
#include "domains/dkim.h"
#include "mime/build.h"
#include "nsd_server.h"
#include "oauth/tokens.h"
#include "test_server.h"

namespace workspace::testing {
namespace {

using Json = nlohmann::json;

constexpr const char* kPassword = "correct horse";

// A status of 0 means no HTTP response arrived at all, so comparing it with any expected code
// fails.
struct Reply {
  int status = 0;
  Json body;
};

// Runs a command through the shell and returns its standard output. Error output is captured only
// if the command redirects it, as the callers here do with 2>&1, and `status` receives the exit
// code alone.
std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // Comes after the read loop has met end of file, because pclose waits for the child, and a child
  // with more output than the pipe holds could not finish while nobody reads.
  int rc = pclose(p);
  if (status) *status = WEXITSTATUS(rc);
  return out;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A zone-file TXT line; long values are split into 255-byte strings.
std::string txt(const std::string& name, const std::string& value) {
  // Cutting at 200 bytes keeps each string below the limit: a 450-byte value becomes strings of
  // 200, 200 and 50. The quotes keep the semicolons of DKIM and DMARC values from starting a
  // zone-file comment. Nothing is escaped, so a value must not contain a quote. A name without a
  // final dot is relative to the zone.
  std::string out = name + " TXT (";
  for (std::size_t at = 0; at < value.size(); at += 200)
    out += " \"" + value.substr(at, 200) + "\"";
  return out + " )\n";
}

// Points the server's lookups at a DNS server for one test.
struct UseDns {
  // Replaces the process-wide options as a whole, so an argument left out falls back to its
  // default instead of keeping an earlier setting.
  explicit UseDns(const std::string& server, const std::string& anchor = "", int sts_port = 443) {
    network_options() = {server, anchor, sts_port};
  }
  // Goes back to the defaults, not to what was set before, so instances are meant to follow one
  // another and not to nest.
  ~UseDns() { network_options() = {}; }
};

// Gives each test its own DNS server, workspace server and two tenants: carol administers the
// first and alice is a plain member of it, while olga administers the second. The helpers act
// through the HTTP endpoints where the test is about them, and reach into the application directly
// for the rest.
class Domains : public ::testing::Test {
 protected:
  void SetUp() override {
    use_dns_.emplace(dns_.address(), dns_.trust_anchor().string());
    s_ = std::make_unique<TestServer>("none", 600);
    carol_ = s_->add_user("carol", kPassword, true);
    alice_ = s_->add_user("alice", kPassword);
    auto& users = s_->app().users();
    other_tenant_ = users.create_tenant("Other").id;
    // Written straight to the user store with no ownership proof, so that a name held by another
    // tenant exists before the test begins.
    users.add_domain({"other.test", other_tenant_, true, false, ""});
    olga_ = s_->app().create_user(other_tenant_, "olga@other.test", "", kPassword, true);
  }

  // Issues a token inside the application instead of signing in, so the requests do not depend on
  // the login pages.
  std::string token(const User& u) {
    return oauth::issue_new_family(s_->app(), u, "web", "openid email profile", "", s_->base())
        .access_token;
  }
  // Only "GET" is told apart: any other method is sent as a POST with the body as JSON, and a GET
  // ignores the body.
  Reply call(const User& u, const std::string& method, const std::string& path,
             const Json& body = nullptr) {
    auto c = s_->client();
    // Some endpoints do live DNS and HTTPS lookups before they answer. The wait must outlast the
    // 10 seconds that the dead DNS server test allows, or a slow report would look like a missing
    // reply.
    c->set_read_timeout(30, 0);
    httplib::Headers headers{{"Authorization", "Bearer " + token(u)}};
    httplib::Result r = method == "GET" ? c->Get(path, headers)
                                        : c->Post(path, headers, body.dump(), "application/json");
    if (!r) return {};
    // With exceptions turned off, a body that is not JSON gives a discarded value instead of a
    // throw, and the test can still report the status.
    return {r->status, Json::parse(r->body, nullptr, false)};
  }
  // Returns the row for `domain` as this user's tenant sees it, or null if the list lacks it.
  // Tests use the null to show that a domain is hidden or deleted.
  Json listed(const User& u, const std::string& domain) {
    Reply r = call(u, "GET", "/admin/domains");
    EXPECT_EQ(r.status, 200) << r.body;
    for (const Json& d : r.body["domains"])
      if (d["domain"] == domain) return d;
    return nullptr;
  }
  // Gives each entry as "action target", in the order of the endpoint. Callers read index 0 as the
  // latest action, so call this before doing anything else that is audited.
  std::vector<std::string> audit_actions() {
    std::vector<std::string> out;
    Reply r = call(carol_, "GET", "/admin/audit?limit=200");
    EXPECT_EQ(r.status, 200) << r.body;
    for (const Json& e : r.body["entries"])
      out.push_back(e["action"].get<std::string>() + " " + e["target"].get<std::string>());
    return out;
  }
  // Registers and verifies `domain` for carol's tenant through the endpoints,
  // publishing `records` plus the ownership record; returns the listing.
  Json register_and_verify(const std::string& domain, const std::string& records = "") {
    Reply made = call(carol_, "POST", "/admin/domains", {{"domain", domain}});
    EXPECT_EQ(made.status, 201) << made.body;
    // The name comes without a final dot. The dot added below makes it absolute, since the zone's
    // own name would otherwise be appended to it a second time.
    std::string name = made.body["verifyRecord"]["name"];
    std::string value = made.body["verifyRecord"]["value"];
    // The zone has to be in place before the verify request, which looks the record up while it
    // runs.
    dns_.set_zone(domain, records + txt(name + ".", value));
    EXPECT_EQ(call(carol_, "POST", "/admin/domains/verify", {{"domain", domain}}).body["verified"],
              true);
    return listed(carol_, domain);
  }
  // Sends a message the way the server sends its own mail; the outbox file
  // without the envelope lines.
  std::filesystem::path send(const std::string& from, const std::string& rfc822) {
    // The outbox does not tell which file belongs to which call, so the new one is found by
    // comparing the directory before and after sending. It may not exist before the first message.
    auto outbox = s_->dir() / "outbox";
    std::set<std::filesystem::path> earlier;
    if (std::filesystem::exists(outbox))
      for (const auto& entry : std::filesystem::directory_iterator(outbox))
        earlier.insert(entry.path());
    auto report = delivery::send_outgoing(
        s_->app(), {delivery::Origin::submission, from, {"reader@elsewhere.example"}, rfc822});
    // One outside recipient must give one delivery and, below, one new file; with more,
    // files.at(0) could be the wrong message.
    EXPECT_EQ(report.outside.size(), 1u);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(outbox))
      if (!earlier.count(entry.path())) files.push_back(entry.path());
    EXPECT_EQ(files.size(), 1u);
    // The loop below drops one leading envelope line at a time, with its CRLF. They are not part
    // of the message, and the text must begin with its real first header for the signature to be
    // checked.
    std::string text = read_file(files.at(0));
    while (text.rfind("X-Envelope-", 0) == 0) text.erase(0, text.find("\r\n") + 2);
    // The counter gives each message its own file, so copies sent before a key rotation can be
    // verified again after it.
    auto out = s_->dir() / ("sent-" + std::to_string(++sent_) + ".eml");
    std::ofstream(out, std::ios::binary) << text;
    return out;
  }
  // The selector of a message's signature when python3-dkim verifies it
  // against the test zone; "" when it does not.
  std::string verified_selector(const std::filesystem::path& message) {
    // The script gets the address and port of the test DNS server, so the public key comes from
    // the published zone and not from the application. The check thus covers the DNS record as
    // well as the signature.
    int status = 0;
    std::string script =
        (std::filesystem::path(__FILE__).parent_path() / "fixtures" / "dkim_verify.py").string();
    std::string out = run("/usr/bin/python3 '" + script + "' 127.0.0.1 " +
                              std::to_string(dns_.port()) + " '" + message.string() + "' 2>&1",
                          &status);
    // The script's output, with its errors merged in, goes to the test log, because the empty
    // result alone would not tell why verification failed.
    if (status != 0) {
      std::cerr << "dkim_verify.py: " << out << "\n";
      return "";
    }
    // The selector is the first word the script prints; output without a space is returned whole.
    return out.substr(0, out.find(' '));
  }

  // Members are destroyed in reverse order: the workspace server goes first, then the lookup
  // options are reset, and the DNS server goes last. Keep this order, so that the server never
  // outlives what its lookups depend on.
  NsdServer dns_;
  std::optional<UseDns> use_dns_;
  std::unique_ptr<TestServer> s_;
  User carol_, alice_, olga_;
  std::string other_tenant_;
  int sent_ = 0;
};

TEST_F(Domains, RegistrationListsAnOwnershipRecordThatVerifyLooksUpNow) {
  // Spaces around the name and capitals are part of the test: the reply must hold the trimmed,
  // lower-case form, which the later requests use.
  Reply made = call(carol_, "POST", "/admin/domains", {{"domain", "  Brand-New.TEST "}});
  ASSERT_EQ(made.status, 201) << made.body;
  EXPECT_EQ(made.body["domain"], "brand-new.test");
  EXPECT_EQ(made.body["verified"], false);
  // A key record is offered only once ownership is proved; the listing after verification has one.
  EXPECT_TRUE(made.body["dkim"].is_null());
  std::string name = made.body["verifyRecord"]["name"];
  std::string value = made.body["verifyRecord"]["value"];
  EXPECT_EQ(name, "_corvane-verify.brand-new.test");
  ASSERT_EQ(value.rfind("corvane-verify=", 0), 0u);
  EXPECT_EQ(value.size() - std::string("corvane-verify=").size(), 64u);  // 256 random bits
  // A second domain gets another token.
  Reply second = call(carol_, "POST", "/admin/domains", {{"domain", "second.test"}});
  EXPECT_NE(second.body["verifyRecord"]["value"], value);

  // Nothing published: not verified, and not a domain that receives mail here.
  dns_.set_zone("brand-new.test", txt(name + ".", "corvane-verify=somethingelse"));
  // The right name with a wrong value is not a request error: the answer is 200 with `verified`
  // false, and the domain stays out of the local ones.
  Reply early = call(carol_, "POST", "/admin/domains/verify", {{"domain", "brand-new.test"}});
  EXPECT_EQ(early.status, 200);
  EXPECT_EQ(early.body["verified"], false);
  EXPECT_FALSE(s_->app().users().is_local_domain("brand-new.test"));

  // The same record name now carries the right value. The second request must see it at once, so
  // an answer kept from the failed attempt would break this.
  dns_.set_zone("brand-new.test", txt(name + ".", value));
  Reply now = call(carol_, "POST", "/admin/domains/verify", {{"domain", "brand-new.test"}});
  EXPECT_EQ(now.body["verified"], true);
  Json row = listed(carol_, "brand-new.test");
  EXPECT_EQ(row["verified"], true);
  ASSERT_TRUE(row["dkim"].is_object());
  std::string dkim_name = row["dkim"]["name"];
  EXPECT_NE(dkim_name.find("._domainkey.brand-new.test"), std::string::npos);
  EXPECT_EQ(row["dkim"]["value"].get<std::string>().rfind("v=DKIM1; k=rsa; p=", 0), 0u);
  EXPECT_TRUE(s_->app().users().is_local_domain("brand-new.test"));

  // Verification was asked for twice and succeeded once. The count of 1 shows that the failed
  // attempt leaves no audit entry, and index 0 that the success is the latest action.
  auto actions = audit_actions();
  EXPECT_EQ(actions.at(0), "domain.verify brand-new.test");
  EXPECT_NE(std::find(actions.begin(), actions.end(), "domain.register brand-new.test"),
            actions.end());
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "domain.verify brand-new.test"), 1);
}

TEST_F(Domains, RequestsAreCheckedAndKeptInsideTheTenant) {
  // This domain is registered but never verified. The cases below show that registration alone
  // holds the name against other tenants.
  ASSERT_EQ(call(carol_, "POST", "/admin/domains", {{"domain", "taken.test"}}).status, 201);
  struct Case {
    const char* what;
    User* who;
    const char* path;
    Json body;
    int status;
  };
  // The cases run in order on one server, and a refused request must change nothing: if olga's
  // delete took effect, the later cases and the listings after the loop would no longer find
  // taken.test with carol. Another tenant's domain gives 409 when registering, as the name is
  // taken, but 404 when verifying or deleting.
  std::vector<Case> cases = {
      {"another tenant registers it", &olga_, "/admin/domains", {{"domain", "taken.test"}}, 409},
      {"registered twice", &carol_, "/admin/domains", {{"domain", "TAKEN.test"}}, 409},
      {"another tenant's domain", &carol_, "/admin/domains", {{"domain", "other.test"}}, 409},
      {"no dot", &carol_, "/admin/domains", {{"domain", "localhost"}}, 400},
      {"bad characters", &carol_, "/admin/domains", {{"domain", "a b.test"}}, 400},
      {"missing", &carol_, "/admin/domains", Json::object(), 400},
      {"not an admin", &alice_, "/admin/domains", {{"domain", "mine.test"}}, 403},
      {"verify another tenant's", &olga_, "/admin/domains/verify", {{"domain", "taken.test"}}, 404},
      {"delete another tenant's", &olga_, "/admin/domains/delete", {{"domain", "taken.test"}}, 404},
      {"rotate unverified", &carol_, "/admin/domains/dkim/rotate", {{"domain", "taken.test"}}, 409},
      {"delete a domain in use", &carol_, "/admin/domains/delete", {{"domain", "corp.test"}}, 409},
  };
  for (const Case& c : cases) {
    Reply r = call(*c.who, "POST", c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    // Each refusal has to carry an explanation as well as its status.
    EXPECT_TRUE(r.body.contains("detail")) << c.what;
  }
  EXPECT_EQ(call(alice_, "GET", "/admin/domains").status, 403);
  // The same domain is missing from olga's list and present in carol's, so the listing is bound to
  // the caller's tenant.
  EXPECT_TRUE(listed(olga_, "taken.test").is_null());
  EXPECT_FALSE(listed(carol_, "taken.test").is_null());
  EXPECT_FALSE(listed(carol_, "corp.test").is_null());

  // An unverified domain with no users can be deleted by its own tenant, unlike corp.test above,
  // which has accounts.
  EXPECT_EQ(call(carol_, "POST", "/admin/domains/delete", {{"domain", "taken.test"}}).status, 200);
  EXPECT_TRUE(listed(carol_, "taken.test").is_null());
  EXPECT_EQ(audit_actions().at(0), "domain.delete taken.test");
  // Free again for anyone.
  EXPECT_EQ(call(olga_, "POST", "/admin/domains", {{"domain", "taken.test"}}).status, 201);
}

TEST_F(Domains, MailFromAVerifiedDomainIsSignedBeforeAndAfterRotation) {
  Json row = register_and_verify("signed.test");
  ASSERT_TRUE(row["dkim"].is_object());
  std::string first_name = row["dkim"]["name"], first_value = row["dkim"]["value"];
  std::string first_selector = first_name.substr(0, first_name.find('.'));
  // Kept apart because every later version of the zone has to repeat the ownership record beside
  // the keys.
  std::string ownership =
      txt(row["verifyRecord"]["name"].get<std::string>() + ".", row["verifyRecord"]["value"]);
  // The key record can be published only now, since the server creates it on verification and it
  // was unknown when the first zone was written.
  dns_.set_zone("signed.test", ownership + txt(first_name + ".", first_value));

  // Longer than the 998 characters that mail standards allow in a line, so any rewrapping or
  // encoding on the way out has to happen before the signature is computed.
  std::string long_line(1500, 'x');
  // Bodies that are easily altered between signing and sending: bytes above 127, spaces at line
  // ends, empty lines at the end, soft line breaks and an overlong line. The map is sorted by key,
  // so "8bit" comes first, and the uses of bodies.begin() and before[0] below rely on that.
  std::map<std::string, std::string> bodies = {
      {"8bit",
       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
       "Grüße aus Köln — ça va ?  \r\nTrailing   spaces\t \r\n\r\n\r\n"},
      {"quoted-printable",
       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: "
       "quoted-printable\r\n\r\nGr=C3=BC=C3=9Fe =3D soft=\r\nbreak\r\n"},
      {"long lines", "Content-Type: text/plain\r\n\r\n" + long_line + "\r\nand a short one\r\n"},
  };
  // The folded subject tests header canonicalization, because the verifier must unfold it in the
  // same way as the signer did.
  auto message = [&](const std::string& body) {
    return "From: Alice <alice@signed.test>\r\nTo: reader@elsewhere.example\r\n"
           "Cc: other@elsewhere.example\r\nSubject: A subject that is long enough to be\r\n"
           " folded over two lines\r\nDate: Fri, 18 Dec 2026 09:40:00 +0000\r\n"
           "Message-ID: <m1@signed.test>\r\nMIME-Version: 1.0\r\n" +
           body;
  };
  std::vector<std::filesystem::path> before;
  for (const auto& [kind, body] : bodies) {
    auto file = send("alice@signed.test", message(body));
    EXPECT_EQ(verified_selector(file), first_selector) << kind << "\n" << read_file(file);
    std::string text = read_file(file);
    // The signature must be the very first header once the envelope lines are gone.
    EXPECT_EQ(text.rfind("DKIM-Signature:", 0), 0u) << kind;
    EXPECT_NE(text.find("c=relaxed/relaxed"), std::string::npos);
    EXPECT_NE(text.find("a=rsa-sha256"), std::string::npos);
    // Kept to be verified again after the rotation, when the server signs with another key.
    before.push_back(file);
  }
  // The server's own mail (codes and the like) is signed too.
  mime::OutgoingMessage code;
  code.from = {"", "no-reply@signed.test"};
  code.to = {{"", "reader@elsewhere.example"}};
  code.subject = "Your code";
  code.text = "Ünïcode body 123456\n";
  // Goes through the message builder instead of the handwritten text above, so its headers and
  // encoding are signed as the server itself produces them.
  auto own = send("no-reply@signed.test", mime::build_message(code));
  EXPECT_EQ(verified_selector(own), first_selector) << read_file(own);
  // Mail from a domain without a key leaves unsigned.
  auto plain = send("carol@corp.test", message(bodies.begin()->second));
  EXPECT_EQ(read_file(plain).find("DKIM-Signature"), std::string::npos);

  Reply rotated = call(carol_, "POST", "/admin/domains/dkim/rotate", {{"domain", "signed.test"}});
  ASSERT_EQ(rotated.status, 200) << rotated.body;
  Json now = listed(carol_, "signed.test");
  std::string second_name = now["dkim"]["name"];
  // The new key needs a selector of its own. Under the same name the two records would collide,
  // and mail signed earlier could not be checked against its own key.
  ASSERT_NE(second_name, first_name);
  std::string second_selector = second_name.substr(0, second_name.find('.'));
  EXPECT_EQ(audit_actions().at(0), "domain.dkim.rotate signed.test");
  // Both keys are published together. Without the first record, the messages in `before` could no
  // longer be verified.
  dns_.set_zone("signed.test", ownership + txt(first_name + ".", first_value) +
                                   txt(second_name + ".", now["dkim"]["value"]));
  for (const auto& [kind, body] : bodies)
    EXPECT_EQ(verified_selector(send("alice@signed.test", message(body))), second_selector) << kind;
  // Mail already sent still verifies under the old selector.
  for (const auto& file : before) EXPECT_EQ(verified_selector(file), first_selector);
  // A tampered message does not.
  std::string text = read_file(before[0]);
  // before[0] is the "8bit" message, the one body with this word. The replacement also has 8
  // letters, so the length stays the same and only the body hash can give the change away.
  text.replace(text.find("Trailing"), 8, "Tampered");
  std::ofstream(before[0], std::ios::binary) << text;
  EXPECT_EQ(verified_selector(before[0]), "");
}

// ---- security checks

class SecurityChecks : public Domains {
 protected:
  // Replaces the base class's setup without calling it, so carol_, alice_, olga_ and other_tenant_
  // stay unset here; tests make their users with tenant_for.
  void SetUp() override {
    // The MTA-STS policy hosts: one HTTPS server on loopback with a
    // certificate for every policy host name.
    cert_dir_ = fresh_dir("sts");
    // Clients check the host name against this list, so a further policy host needs an entry here
    // as well as a policy and an address in its zone.
    std::string sans = "DNS:mta-sts.pass.test,DNS:mta-sts.warn.test,DNS:mta-sts.fail.test";
    int status = 0;
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=mta-sts.test -addext "
        "subjectAltName=" +
            sans + " -keyout '" + (cert_dir_ / "key.pem").string() + "' -out '" +
            (cert_dir_ / "cert.pem").string() + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0);
    https_ = std::make_unique<httplib::SSLServer>((cert_dir_ / "cert.pem").c_str(),
                                                  (cert_dir_ / "key.pem").c_str());
    https_->Get("/.well-known/mta-sts.txt",
                [this](const httplib::Request& req, httplib::Response& res) {
                  std::string host = req.get_header_value("Host");
                  // The server is not on port 443, so the header can carry a port:
                  // "mta-sts.pass.test:40123" is cut to the bare name that policies_ is keyed by.
                  host = host.substr(0, host.find(':'));
                  auto it = policies_.find(host);
                  if (it == policies_.end()) {
                    res.status = 404;
                    return;
                  }
                  res.set_content(it->second, "text/plain");
                });
    // Binding is done before the thread starts, so the port is known when the lookup options are
    // set below.
    https_port_ = https_->bind_to_any_port("127.0.0.1");
    https_thread_ = std::thread([this] { https_->listen_after_bind(); });
    // The handler reads this map on the server's threads. It is filled before a test asks for a
    // report and not changed afterwards, so it needs no lock. The three policies differ on
    // purpose: enforced and naming the zone's mail host, only in testing mode, and enforced but
    // naming a foreign host. The first uses CRLF line ends and the others plain LF.
    policies_["mta-sts.pass.test"] =
        "version: STSv1\r\nmode: enforce\r\nmx: mx.pass.test\r\nmax_age: 86400\r\n";
    policies_["mta-sts.warn.test"] =
        "version: STSv1\nmode: testing\nmx: *.warn.test\nmax_age: 86400\n";
    policies_["mta-sts.fail.test"] =
        "version: STSv1\nmode: enforce\nmx: mail.elsewhere.test\nmax_age: 86400\n";

    use_dns_.emplace(dns_.address(), dns_.trust_anchor().string(), https_port_);
    // The certificate is self-signed, so it is also handed to the server as the CA file against
    // which it can be validated.
    s_ = std::make_unique<TestServer>("none", 600, [this](ServerOptions& o) {
      o.import_ca_file = (cert_dir_ / "cert.pem").string();
    });
  }
  void TearDown() override {
    // The thread returns from listening only after stop, so joining first would wait forever. It
    // must be joined before the fixture is destroyed, as destroying a joinable std::thread ends
    // the process.
    https_->stop();
    https_thread_.join();
    std::filesystem::remove_all(cert_dir_);
  }

  // A tenant whose only domain is `domain` (verified, with a DKIM key), and
  // its administrator.
  User tenant_for(const std::string& domain, std::optional<domains::DkimKey>* key) {
    auto& app = s_->app();
    std::string tenant = app.users().create_tenant(domain).id;
    // Stored as verified directly, so the zones in these tests need no ownership record. The new
    // key goes back through `key`, letting the test publish the right record or a wrong one.
    app.users().add_domain({domain, tenant, true, false, "t"});
    *key = app.db().transaction([&] { return domains::create_dkim_key(app, domain); });
    return app.create_user(tenant, "admin@" + domain, "", kPassword, true);
  }
  std::map<std::string, Json> report(const User& admin, const std::string& domain) {
    // The request names no domain: the server picks it from the caller's tenant. That is why each
    // tenant here has just one, and why the reply's domain is compared.
    Reply r = call(admin, "GET", "/admin/security/checks");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["domain"], domain);
    // Indexed by check, so tests do not depend on the order of the rows. A key sent twice would
    // collapse into one entry and show up in the size comparison.
    std::map<std::string, Json> by_key;
    for (const Json& c : r.body["checks"]) by_key[c["key"]] = c;
    return by_key;
  }

  std::filesystem::path cert_dir_;
  std::unique_ptr<httplib::SSLServer> https_;
  int https_port_ = 0;
  std::thread https_thread_;
  std::map<std::string, std::string> policies_;
};

TEST_F(SecurityChecks, ZonesThatPassWarnAndFailEachCheck) {
  std::optional<domains::DkimKey> pass_key, warn_key, fail_key;
  User pass = tenant_for("pass.test", &pass_key);
  User warn = tenant_for("warn.test", &warn_key);
  User fail = tenant_for("fail.test", &fail_key);
  // Builds the zone line from the same function that the server's records come from, adding the
  // final dot for an absolute name.
  auto dkim = [](const std::optional<domains::DkimKey>& k) {
    auto r = domains::dkim_record(*k);
    return txt(r.name + ".", r.value);
  };
  // Target of the includes below. It holds only an address range, so following it costs no further
  // lookups: pass.test spends two, one for mx and one for the include.
  dns_.set_zone("other-spf.test", txt("@", "v=spf1 ip4:192.0.2.0/24 -all"));
  // Meets every check. The last argument is true for this zone alone, which is also the only one
  // expected to pass the DNSSEC check.
  dns_.set_zone("pass.test",
                "@ MX 10 mx.pass.test.\nmx A 127.0.0.1\nmta-sts A 127.0.0.1\n" +
                    txt("@", "v=spf1 mx include:other-spf.test -all") + dkim(pass_key) +
                    txt("_dmarc", "v=DMARC1; p=reject; rua=mailto:dmarc@pass.test") +
                    txt("_mta-sts", "v=STSv1; id=20261218") +
                    txt("_smtp._tls", "v=TLSRPTv1; rua=mailto:tls@pass.test"),
                true);
  // Complete but lenient: p=none makes DMARC a warning and the policy in testing mode makes
  // MTA-STS one, while ~all still passes SPF. The policy's *.warn.test covers the mail host
  // mx1.warn.test.
  dns_.set_zone("warn.test", "@ MX 10 mx1.warn.test.\nmx1 A 127.0.0.1\nmta-sts A 127.0.0.1\n" +
                                 txt("@", "v=spf1 a mx ~all") + dkim(warn_key) +
                                 txt("_dmarc", "v=DMARC1; p=none; rua=mailto:d@warn.test") +
                                 txt("_mta-sts", "v=STSv1; id=1") +
                                 txt("_smtp._tls", "v=TLSRPTv1; rua=mailto:tls@warn.test"));
  // Every include costs a lookup: eleven of them break the limit.
  std::string includes;
  for (int i = 0; i < 11; ++i) includes += " include:other-spf.test";
  std::optional<domains::DkimKey> stale;
  // Same selector but another public key, so a DKIM record is found under the expected name and
  // fails only because it does not match the server's key.
  stale = fail_key;
  stale->public_key = domains::generate_rsa_key().public_base64;
  // Each record exists but has one defect: the mail host has no address, SPF needs too many
  // lookups, DMARC has no p tag and TLS reporting has no rua address. DNSSEC is just unsigned,
  // which is a warning.
  dns_.set_zone("fail.test", "@ MX 10 nowhere.fail.test.\nmta-sts A 127.0.0.1\n" +
                                 txt("@", "v=spf1" + includes + " -all") + dkim(stale) +
                                 txt("_dmarc", "v=DMARC1; rua=mailto:d@fail.test") +
                                 txt("_mta-sts", "v=STSv1; id=1") +
                                 txt("_smtp._tls", "v=TLSRPTv1;"));

  struct Expect {
    User* who;
    std::string domain;
    std::map<std::string, std::string> status;
  };
  std::vector<Expect> table = {
      {&pass,
       "pass.test",
       {{"mx", "pass"},
        {"spf", "pass"},
        {"dkim", "pass"},
        {"dmarc", "pass"},
        {"mta-sts", "pass"},
        {"tls-rpt", "pass"},
        {"dnssec", "pass"}}},
      {&warn,
       "warn.test",
       {{"mx", "pass"},
        {"spf", "pass"},
        {"dkim", "pass"},
        {"dmarc", "warn"},
        {"mta-sts", "warn"},
        {"tls-rpt", "pass"},
        {"dnssec", "warn"}}},
      {&fail,
       "fail.test",
       {{"mx", "fail"},
        {"spf", "fail"},
        {"dkim", "fail"},
        {"dmarc", "fail"},
        {"mta-sts", "fail"},
        {"tls-rpt", "fail"},
        {"dnssec", "warn"}}},
  };
  for (const Expect& e : table) {
    auto got = report(*e.who, e.domain);
    // Seven is also the number of entries in each table row, so a check added to the report fails
    // here until the table covers it.
    ASSERT_EQ(got.size(), 7u) << e.domain;
    for (const auto& [key, status] : e.status) {
      EXPECT_EQ(got[key]["status"], status) << e.domain << " " << key << ": " << got[key]["detail"];
      EXPECT_FALSE(got[key]["title"].get<std::string>().empty());
      EXPECT_FALSE(got[key]["detail"].get<std::string>().empty());
    }
  }
  // The details say what to publish.
  auto failed = report(fail, "fail.test");
  // The text must hold the record of the key the server signs with, not the stale one found in the
  // zone.
  EXPECT_NE(failed["dkim"]["detail"].get<std::string>().find(domains::dkim_record(*fail_key).value),
            std::string::npos);
  EXPECT_NE(failed["spf"]["detail"].get<std::string>().find("10"), std::string::npos);
  EXPECT_NE(failed["mx"]["detail"].get<std::string>().find("nowhere.fail.test"), std::string::npos);
  EXPECT_NE(failed["mta-sts"]["detail"].get<std::string>().find("mx"), std::string::npos);

  // No records at all: every check but DNSSEC asks for action.
  std::optional<domains::DkimKey> bare_key;
  User bare = tenant_for("bare.test", &bare_key);
  // The zone is still served, so the lookups are answered, but with none of the records the checks
  // want.
  dns_.set_zone("bare.test", "");
  for (const auto& [key, check] : report(bare, "bare.test"))
    EXPECT_EQ(check["status"], key == "dnssec" ? "warn" : "fail") << key << ": " << check["detail"];
}

TEST_F(SecurityChecks, ADeadDnsServerGivesFailedRowsWithinSeconds) {
  // A socket that takes queries and never answers them.
  int silent = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  // Port 0 was bound, so the number the system chose has to be read back before it can be given to
  // the server.
  getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
  use_dns_.reset();
  // Leaves out the trust anchor and the policy port, as no lookup gets far enough to need them.
  use_dns_.emplace("127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  std::optional<domains::DkimKey> key;
  User admin = tenant_for("pass.test", &key);
  auto start = std::chrono::steady_clock::now();
  auto got = report(admin, "pass.test");
  auto took = std::chrono::steady_clock::now() - start;
  close(silent);
  // The limit is for the whole report of seven checks, not for each lookup.
  EXPECT_LT(took, std::chrono::seconds(10));
  ASSERT_EQ(got.size(), 7u);
  // DNSSEC is included: an unsigned zone only warns, but a lookup without an answer is a failure
  // with the timeout named in its detail.
  for (const auto& [k, check] : got) {
    EXPECT_EQ(check["status"], "fail") << k;
    EXPECT_NE(check["detail"].get<std::string>().find("timed out"), std::string::npos)
        << k << ": " << check["detail"];
  }
}

TEST(DomainParts, PolicyPatternsAndTagLists) {
  // Names match without regard to case or a final dot. The wildcard stands for exactly one label:
  // mx1.example.com is covered, a.b.example.com and example.com itself are not.
  EXPECT_TRUE(domains::sts_pattern_covers("mx.example.com", "MX.example.com."));
  EXPECT_TRUE(domains::sts_pattern_covers("*.example.com", "mx1.example.com"));
  EXPECT_FALSE(domains::sts_pattern_covers("*.example.com", "a.b.example.com"));
  EXPECT_FALSE(domains::sts_pattern_covers("*.example.com", "example.com"));
  // Spaces around names and values are dropped, and neither the empty element nor "bad", which has
  // no equals sign, may disturb the other tags.
  auto tags = domains::tag_list("v=DMARC1;  p = reject ; rua=mailto:a@b.c;;bad");
  EXPECT_EQ(tags["p"], "reject");
  EXPECT_EQ(tags["rua"], "mailto:a@b.c");
  // Mixes CRLF and LF line ends. The mode is lower-cased, and repeated mx lines add up instead of
  // replacing one another.
  auto policy =
      domains::parse_sts_policy("version: STSv1\r\nmode: Enforce\r\nmx: a.b\nmx: *.c.d\n");
  EXPECT_EQ(policy.mode, "enforce");
  EXPECT_EQ(policy.mx.size(), 2u);
}

}  // namespace
}  // namespace workspace::testing
