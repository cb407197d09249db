/*
 * Fills a data folder with demo tenants, domains and accounts and describes them for whoever
 * starts the server. seed_core creates what is missing, then the registered steps run on top of
 * those accounts, each recorded in the meta table once it succeeds. Second-factor secrets are
 * generated once and kept sealed in the same table, from where the listing reads them back. The
 * listing is built twice, as JSON for a file and as text for the caller.
 */
#include "seed/demo.h"

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "oauth/totp.h"
#include "util/crypto.h"

namespace workspace {

namespace {

// Public demo data: these passwords are printed at every start.
constexpr const char* kDemoPassword = "demo-password";
constexpr const char* kTenantDomain = "kiv.test";
constexpr const char* kSignupDomains[] = {"kivmail.test", "personal.test"};

struct DemoUser {
  const char* email;
  const char* name;
  const char* role;  // "admin" or "user"
  const char* recovery;
  bool second_factor;
};

// Accounts are matched by email: changing another column here has no effect on an account that
// already exists, though the listing shows the new value.
constexpr DemoUser kUsers[] = {
    {"alice@kiv.test", "Alice Martin", "admin", "alice@example.net", false},
    {"bob@kiv.test", "Bob Dupont", "user", "bob@example.net", false},
    {"carol@kiv.test", "Carol Nguyen", "user", "carol@example.net", true},
    {"dave@kiv.test", "Dave Moreau", "user", "dave@example.net", false},
};

// An absent key gives nullopt, which is distinct from a stored empty value; the step loop relies
// on this to mean "not done yet".
std::optional<std::string> meta(Database& db, const std::string& key) {
  auto r = db.query_one("SELECT value FROM meta WHERE key = ?", key);
  if (!r) return std::nullopt;
  return r->text(0);
}

void set_meta(Database& db, const std::string& key, const std::string& value) {
  db.execute("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", key, value);
}

std::string recovery_code() {
  std::string a = crypto::random_id(4), b = crypto::random_id(4);
  return a + "-" + b;
}

// Creates what is missing; returns the second-factor details of new accounts
// (secrets are generated here, per data folder).
void seed_core(App& app) {
  Users& users = app.users();
  std::string tenant_id;
  // An existing domain supplies its tenant, so accounts added to the table later join the same
  // tenant as the earlier ones.
  if (auto d = users.domain(kTenantDomain)) {
    tenant_id = d->tenant_id;
  } else {
    tenant_id = users.create_tenant("Kiv Demo").id;
    users.add_domain({kTenantDomain, tenant_id, true, false, crypto::random_id(24)});
  }
  std::string personal_id;
  // The sign-up domains share one tenant. If the first exists and the second does not, the second
  // joins the first one's tenant; a tenant is created only while none has been found.
  for (const char* name : kSignupDomains) {
    if (auto d = users.domain(name)) {
      personal_id = d->tenant_id;
      continue;
    }
    if (personal_id.empty()) personal_id = users.create_tenant("Personal accounts").id;
    users.add_domain({name, personal_id, true, true, crypto::random_id(24)});
  }
  for (const DemoUser& du : kUsers) {
    // Existing accounts are skipped whole, so a password or second factor changed since the first
    // start is kept.
    if (users.by_email(du.email)) continue;
    User u = app.create_user(tenant_id, du.email, du.name, kDemoPassword,
                             std::string(du.role) == "admin", du.recovery);
    if (du.second_factor) {
      std::string secret = totp::generate_secret();
      std::vector<std::string> codes;
      for (int i = 0; i < 8; ++i) codes.push_back(recovery_code());
      users.set_totp_secret(u.id, secret);
      users.set_recovery_codes(u.id, codes);
      // Kept sealed so the listing can be shown again at the next start.
      nlohmann::json extra = {{"totpSecret", secret}, {"recoveryCodes", codes}};
      // The key must match the one seed_demo builds from the table's email, or the listing would
      // leave out the second factor.
      set_meta(app.db(), "seed.demo.2fa." + u.email, app.secret_box().seal(extra.dump()));
    }
  }
  // Added only while the account has no alias at all; a refused alias is ignored so that it cannot
  // stop the server's seeding.
  if (auto bob = users.by_email("bob@kiv.test"); bob && bob->aliases.empty()) {
    try {
      users.add_alias(bob->id, "robert@kiv.test");
    } catch (const std::invalid_argument&) {
    }
  }
}

}  // namespace

std::string seed_demo(App& app) {
  // Comes before the steps, which may then count on the tenants and accounts being there.
  seed_core(app);
  for (const DemoSeedStep& step : demo_seed_steps()) {
    std::string key = "seed.demo.step." + step.name;
    if (meta(app.db(), key)) continue;
    try {
      step.run(app);
      // Recorded only after a run that did not throw. A failing step is logged, the others still
      // run, and it is tried again at the next start, so a step must cope with what its earlier
      // attempt left behind.
      set_meta(app.db(), key, std::to_string(app.now()));
    } catch (const std::exception& e) {
      std::cerr << "workspace-server: demo seed step " << step.name << " failed: " << e.what()
                << "\n";
    }
  }

  nlohmann::json accounts = nlohmann::json::array();
  std::ostringstream text;
  text << "Demo accounts (public demo data; password for all: " << kDemoPassword << ")\n";
  for (const DemoUser& du : kUsers) {
    nlohmann::json a = {{"email", du.email},
                        {"password", kDemoPassword},
                        {"name", du.name},
                        {"role", du.role},
                        {"recoveryEmail", du.recovery}};
    text << "  " << du.email << "  " << kDemoPassword << "  " << du.role;
    if (auto sealed = meta(app.db(), std::string("seed.demo.2fa.") + du.email)) {
      // If the sealed value does not open or parse to an object, the account is still listed, just
      // without its second factor.
      if (auto plain = app.secret_box().open(*sealed)) {
        auto extra = nlohmann::json::parse(*plain, nullptr, false);
        if (extra.is_object()) {
          a["totpSecret"] = extra["totpSecret"];
          a["recoveryCodes"] = extra["recoveryCodes"];
          std::string secret = extra["totpSecret"].get<std::string>();
          text << ", second factor: TOTP secret " << secret << " (otpauth://totp/kiv:" << du.email
               << "?secret=" << secret << "&issuer=kiv), recovery codes";
          for (const auto& c : extra["recoveryCodes"]) text << " " << c.get<std::string>();
        }
      }
    }
    text << "\n";
    accounts.push_back(a);
  }
  text << "Sign-up domains:";
  for (const char* d : kSignupDomains) text << " " << d;
  text << "\nCodes for sign-up and reset go to " << (app.data_dir() / "outbox").string()
       << " and to this console.\n";

  // The outer list becomes an object because each element is a pair starting with a string; the
  // inner list of two plain strings becomes an array.
  nlohmann::json listing = {{"accounts", accounts},
                            {"signupDomains", {kSignupDomains[0], kSignupDomains[1]}},
                            {"tenantDomain", kTenantDomain}};
  {
    auto path = app.data_dir() / "demo-accounts.json";
    // The file is rewritten at every start, and the enclosing block closes it before the text is
    // returned.
    std::ofstream out(path, std::ios::trunc);
    out << listing.dump(2) << "\n";
  }
  return text.str();
}

}  // namespace workspace
