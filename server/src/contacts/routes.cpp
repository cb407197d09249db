// The address book's JSON endpoints.
//
//   GET  /contacts         recipient suggestions {contacts: [{name, email}]}
//   POST /contacts/import  vCard text -> {imported, skipped}
//   GET  /contacts/export  every contact as vCard text

#include <algorithm>
#include <set>
#include <thread>

#include "app/app.h"
#include "app/router.h"
#include "auth/auth.h"
#include "base/json.h"
#include "contacts/suggestions.h"
#include "contacts/vcard.h"
#include "http/endpoint.h"
#include "mail/service.h"

namespace workspace::contacts {

namespace {

struct ImportCounts {
  std::size_t imported = 0;
  std::size_t skipped = 0;
};

// How many cards one transaction stores: a large file goes in many short
// transactions, so other users' requests get the database in between.
constexpr std::size_t kImportBatch = 100;

// Stores the usable cards that are not already in the book. A card is a
// duplicate when it shares an e-mail address with a stored contact (or one
// earlier in the file); a card without e-mail, when a stored contact without
// e-mail has its name.
ImportCounts import_cards(ContactStore& store, const std::string& account,
                          const ParsedCards& parsed) {
  ImportCounts counts{0, parsed.unusable};
  std::set<std::string> nameless_seen;
  for (const Row& r : store.db().query(
           "SELECT lower(name) FROM contacts c WHERE account_id = ? AND NOT EXISTS (SELECT 1 "
           "FROM contact_emails e WHERE e.contact_id = c.id)",
           account))
    nameless_seen.insert(r.text(0));
  for (std::size_t first = 0; first < parsed.cards.size(); first += kImportBatch) {
    std::size_t end = std::min(parsed.cards.size(), first + kImportBatch);
    store.db().transaction([&] {
      std::size_t stored = store.count(account);
      for (std::size_t i = first; i < end; ++i) {
        const Contact& card = parsed.cards[i];
        bool duplicate = false;
        if (card.emails.empty())
          duplicate = !nameless_seen.insert(lower_ascii(card.name)).second;
        else
          for (const auto& e : card.emails)
            duplicate = duplicate || store.has_email(account, e.value);
        if (duplicate || stored >= kMaxContactsPerAccount) {
          ++counts.skipped;
          continue;
        }
        store.create(account, card);
        ++stored;
        ++counts.imported;
      }
    });
    // Waiting requests take the database before the next batch does.
    std::this_thread::yield();
  }
  return counts;
}

void install(Router& router, App& app) {
  app.hooks().user_deleting.push_back([](App& a, const User& u) {
    ContactStore store(mail::service(a).store().db());
    store.drop_account(u.id);
  });

  router.Get(
      "/contacts", http::json_endpoint(app, http::Caller::signed_in, [](http::JsonCall& call) {
        auto& mail = mail::service(call.app).store();
        ContactStore store(mail.db());
        Json list = Json::array();
        for (const auto& s : suggestions(mail, store, call.user().id))
          list.push_back({{"name", s.name ? Json(*s.name) : Json(nullptr)}, {"email", s.email}});
        return Json{{"contacts", list}};
      }));

  router.Post("/contacts/import", [&app](const httplib::Request& req, httplib::Response& res) {
    auto auth = require_auth(req, res, app);
    if (!auth) return;
    if (req.body.size() > kMaxImportBytes)
      return send_error(res, 413, "That file is too large to import.");
    ParsedCards parsed = parse_vcards(req.body);
    if (parsed.cards.empty() && parsed.unusable == 0)
      return send_error(res, 400, "That file holds no vCard.");
    auto& mail = mail::service(app).store();
    ContactStore store(mail.db());
    auto counts = import_cards(store, auth->user.id, parsed);
    if (counts.imported > 0) mail.changed(auth->user.id, {"Contact"});
    send_json(res, {{"imported", counts.imported}, {"skipped", counts.skipped}});
  });

  router.Get("/contacts/export", [&app](const httplib::Request& req, httplib::Response& res) {
    auto auth = require_auth(req, res, app);
    if (!auth) return;
    ContactStore store(mail::service(app).store().db());
    res.set_header("Content-Disposition", "attachment; filename=\"contacts.vcf\"");
    res.set_content(to_vcards(store.list(auth->user.id)), "text/vcard; charset=utf-8");
  });
}

RouteRegistrar routes({.name = "contacts", .install = install, .order = 60});

}  // namespace

}  // namespace workspace::contacts
