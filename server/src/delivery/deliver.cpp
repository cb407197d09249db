#include "delivery/deliver.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

#include "delivery/lists.h"
#include "mail/service.h"
#include "mime/build.h"

namespace workspace::delivery {

std::optional<std::string> deliver_to_user(App& app, const User& user, const std::string& mail_from,
                                           const std::string& raw) {
  auto& mail = mail::service(app);
  mail.store().ensure_account(user.id);
  mime::ParsedMessage parsed = mime::parse_message(raw);
  // Mail between local accounts is known to be genuine; other mail keeps the
  // verdict that a receiving server we trust recorded on its way in.
  std::optional<mime::AuthResults> verdict;
  std::string from_domain = domain_of(mail_from);
  if (!from_domain.empty() && app.users().is_local_domain(from_domain))
    verdict = mime::uniform_verdict("pass");
  else
    verdict =
        mime::trusted_verdict(parsed.authentication_results, app.options().trusted_authserv_ids);
  mail::DeliveryContext ctx{user, mail_from, parsed, "inbox", std::nullopt, {}, false};
  if (verdict && verdict->dmarc == "fail") ctx.mailbox_role = "junk";
  for (const auto& rule : mail::delivery_rules()) rule(app, ctx);
  if (ctx.discard) return std::nullopt;
  std::string mailbox;
  if (ctx.mailbox_id) {
    auto m = mail.store().mailbox(*ctx.mailbox_id);
    if (m && m->account_id == user.id) mailbox = m->id;
  }
  if (mailbox.empty()) {
    auto by_role = mail.store().mailbox_by_role(user.id, ctx.mailbox_role);
    if (!by_role) by_role = mail.store().mailbox_by_role(user.id, "inbox");
    if (!by_role) return std::nullopt;
    mailbox = *by_role;
  }
  mail::NewEmail email;
  email.raw = raw;
  email.mailbox_ids = {mailbox};
  email.keywords = ctx.keywords;
  email.received_at = app.now();
  email.authentication = verdict;
  std::string id = mail.store().add_email(user.id, email);
  for (const auto& hook : mail::delivered_hooks()) hook(app, user, mail_from, id, parsed);
  return id;
}

namespace {

// The accounts an address stands for: one user (primary address or alias), or
// the members of a distribution list, whose copies carry the list's List-Id.
struct Recipients {
  bool known = false;  // a user's address or a list address (a list may be empty)
  std::vector<User> users;
  std::string list_id;
};

std::mutex& finders_mutex() {
  static std::mutex m;
  return m;
}
std::vector<ListFinder>& finders() {
  static std::vector<ListFinder> list;
  return list;
}

Recipients resolve(App& app, const std::string& address) {
  Recipients out;
  if (auto user = app.users().by_address(address)) {
    out.known = true;
    out.users.push_back(*user);
    return out;
  }
  std::vector<ListFinder> lists;
  {
    std::lock_guard lock(finders_mutex());
    lists = finders();
  }
  for (const auto& find : lists) {
    if (auto list = find(app, address)) {
      out.known = true;
      out.list_id = list->list_id;
      for (const auto& id : list->member_ids)
        if (auto u = app.users().by_id(id)) out.users.push_back(*u);
      return out;
    }
  }
  for (const auto& expander : mail::address_expanders()) {
    if (auto ids = expander(app, address)) {
      out.known = true;
      for (const auto& id : *ids)
        if (auto u = app.users().by_id(id)) out.users.push_back(*u);
      return out;
    }
  }
  return out;
}

// A list member's copy: the list's own List-Id replaces any the sender put
// in, so out-of-office replies and filters see list mail; From and every
// other byte stay as they were.
std::string list_copy(const std::string& raw, const std::string& list_id) {
  return mime::prepend_header(mime::remove_header(raw, "List-Id"), "List-Id", list_id);
}

}  // namespace

void add_list_finder(ListFinder finder) {
  std::lock_guard lock(finders_mutex());
  finders().push_back(std::move(finder));
}

bool deliver_local(App& app, const std::string& mail_from, const std::string& rcpt,
                   const std::string& raw) {
  Recipients to = resolve(app, normalize_address(rcpt));
  if (!to.users.empty()) {
    std::string copy = to.list_id.empty() ? raw : list_copy(raw, to.list_id);
    for (const User& u : to.users) deliver_to_user(app, u, mail_from, copy);
  }
  return to.known;
}

SendReport send(App& app, const std::string& mail_from, const std::vector<std::string>& rcpt_to,
                const std::string& raw) {
  SendReport report;
  std::vector<std::string> outside;
  std::set<std::string> done;
  // Each local account gets one copy, however often it is addressed: the
  // plain one when it is named directly, else the copy of the first list
  // that names it.
  struct Copy {
    User user;
    std::string list_id;
  };
  std::vector<Copy> copies;
  std::map<std::string, std::size_t> copy_of;  // user id -> index in copies
  for (const auto& rcpt : rcpt_to) {
    std::string address = normalize_address(rcpt);
    if (address.empty() || !done.insert(address).second) continue;
    if (!app.users().is_local_domain(domain_of(address))) {
      outside.push_back(address);
      continue;
    }
    Recipients to = resolve(app, address);
    if (!to.known) {
      report.unknown.push_back(address);
      continue;
    }
    for (User& u : to.users) {
      auto [it, fresh] = copy_of.emplace(u.id, copies.size());
      if (fresh)
        copies.push_back({std::move(u), to.list_id});
      else if (to.list_id.empty())
        copies[it->second].list_id.clear();
    }
    report.delivered.push_back(address);
  }
  std::map<std::string, std::string> list_copies;  // List-Id -> the message with it
  for (const Copy& c : copies) {
    if (c.list_id.empty()) {
      deliver_to_user(app, c.user, mail_from, raw);
      continue;
    }
    auto it = list_copies.find(c.list_id);
    if (it == list_copies.end())
      it = list_copies.emplace(c.list_id, list_copy(raw, c.list_id)).first;
    deliver_to_user(app, c.user, mail_from, it->second);
  }
  if (!outside.empty()) {
    app.write_outbox(OutgoingMail{mail_from, outside, raw});
    report.outside = outside;
  }
  for (const auto& u : report.unknown)
    std::cerr << "workspace-server: no local mailbox for " << u << "\n";
  return report;
}

}  // namespace workspace::delivery
