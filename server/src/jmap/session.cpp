// The session resource (GET /.well-known/jmap): the capabilities the modules
// declared (jmap/capabilities.h), the accounts the caller reaches, the URLs.

#include <algorithm>
#include <vector>

#include "auth/auth.h"
#include "base/json.h"
#include "jmap/capabilities.h"
#include "jmap/endpoints.h"
#include "jmap/session_states.h"
#include "mail/service.h"
#include "util/crypto.h"

namespace workspace::jmap {

namespace {

// Builds the full session for both the endpoint and session_state, so the two derive the state in
// the same way. `base` ends up in the URLs and so in the hashed content: the same user reached
// under another base gets another state.
Json session_json(App& app, const User& user, const std::string& base) {
  auto& store = mail::service(app).store();
  const std::vector<Capability> declared = capabilities();
  // Every declared capability; per account, those with account values.
  auto account_caps = [&](const AccountView& view) {
    Json caps = Json::object();
    for (const auto& c : declared)
      if (c.account) caps[c.uri] = c.account(view);
    return caps;
  };
  Json caps = Json::object(), primary = Json::object();
  for (const auto& c : declared) {
    caps[c.uri] = c.session();
    if (c.primary) primary[c.uri] = user.id;
  }
  Json accounts = Json::object();
  // The caller's own account uses AccountView's default values, whereas shared accounts below fill
  // in theirs from the share.
  accounts[user.id] = {{"name", user.email},
                       {"isPersonal", true},
                       {"isReadOnly", false},
                       {"kiv:canSend", true},
                       {"accountCapabilities", account_caps(AccountView{})}};
  // The main address comes first, then the aliases. Addresses of shared accounts are not added;
  // their sending right is shown by kiv:canSend.
  Json send_as = Json::array({user.email});
  for (const auto& a : user.aliases) send_as.push_back(a);
  for (const auto& share : store.shares_for_delegate(user.id)) {
    auto owner = app.users().by_id(share.owner_id);
    // A share may name an owner who can't be found; it is skipped, as there is no address to show.
    if (!owner) continue;
    // An empty folder list means the whole mailbox is shared.
    AccountView view{
        .personal = false, .can_write = share.can_write, .whole_mailbox = share.folders.empty()};
    accounts[owner->id] = {{"name", owner->email},
                           {"isPersonal", false},
                           {"isReadOnly", !share.can_write},
                           {"kiv:canSend", share.send_mode != "none"},
                           {"accountCapabilities", account_caps(view)}};
  }
  Json session{{"capabilities", caps},
               {"accounts", accounts},
               {"primaryAccounts", primary},
               {"username", user.email},
               {"apiUrl", base + "/jmap/api"},
               {"downloadUrl", base + "/jmap/download/{accountId}/{blobId}/{name}"},
               {"uploadUrl", base + "/jmap/upload/{accountId}"},
               {"eventSourceUrl",
                base + "/jmap/eventsource?types={types}&closeafter={closeafter}&ping={ping}"},
               {"kiv:aiEnabled", false},
               {"kiv:isAdmin", user.is_admin},
               {"kiv:sendAs", send_as}};
  // Extenders must run before the hash below, so that what they add also moves the state. The hash
  // is taken while the session has no "state" key yet, and its first 16 hex digits are kept.
  for (const auto& extend : mail::session_extenders()) extend(app, user, session);
  // The state names the session's own content, so it moves when an account,
  // a right or an address changes, never because mail arrived.
  session["state"] = crypto::sha256_hex(session.dump()).substr(0, 16);
  return session;
}

}  // namespace

// The state is passed as a callback, so the session is built only when SessionStates calls it. The
// key includes `base` because the hash depends on it.
std::string session_state(App& app, const User& user, const std::string& base) {
  auto& db = mail::service(app).store().db();
  auto& states = app.service<SessionStates>([&] { return std::make_shared<SessionStates>(db); });
  return states.state(user.id, base,
                      [&] { return session_json(app, user, base)["state"].get<std::string>(); });
}

void install_session(Router& router, App& app) {
  router.Get("/.well-known/jmap", [&app](const httplib::Request& req, httplib::Response& res) {
    auto auth = require_auth(req, res, app);
    // Without a signed-in user, the response is left as require_auth set it.
    if (!auth) return;
    mail::service(app).store().ensure_account(auth->user.id);
    // Accounts in a stable order: the own one, then shared ones by the
    // owner's address (clients list them in the order given).
    auto session = nlohmann::ordered_json::parse(
        session_json(app, auth->user, app.public_base_url(req)).dump());
    // Moved through a vector because the members of a JSON object can't be sorted in place.
    std::vector<std::pair<std::string, nlohmann::ordered_json>> accounts;
    for (auto& [id, account] : session["accounts"].items()) accounts.emplace_back(id, account);
    std::stable_sort(accounts.begin(), accounts.end(), [](const auto& a, const auto& b) {
      // Personal accounts come first; within each group the address decides, compared byte by
      // byte.
      bool pa = a.second.value("isPersonal", false), pb = b.second.value("isPersonal", false);
      if (pa != pb) return pa;
      return a.second.value("name", "") < b.second.value("name", "");
    });
    session["accounts"] = nlohmann::ordered_json::object();
    // Inserting in sorted order fixes the order in the output. The state was computed earlier, so
    // this reordering doesn't affect it.
    for (auto& [id, account] : accounts) session["accounts"][id] = std::move(account);
    res.set_content(session.dump(), "application/json");
  });
}

}  // namespace workspace::jmap
