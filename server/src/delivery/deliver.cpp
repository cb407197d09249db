#include "delivery/deliver.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "mail/service.h"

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
std::vector<User> resolve(App& app, const std::string& address) {
  std::vector<User> out;
  if (auto user = app.users().by_address(address)) {
    out.push_back(*user);
    return out;
  }
  for (const auto& expander : mail::address_expanders()) {
    if (auto ids = expander(app, address)) {
      for (const auto& id : *ids)
        if (auto u = app.users().by_id(id)) out.push_back(*u);
      return out;
    }
  }
  return out;
}
}  // namespace

bool deliver_local(App& app, const std::string& mail_from, const std::string& rcpt,
                   const std::string& raw) {
  std::vector<User> users = resolve(app, normalize_address(rcpt));
  for (const User& u : users) deliver_to_user(app, u, mail_from, raw);
  return !users.empty();
}

SendReport send(App& app, const std::string& mail_from, const std::vector<std::string>& rcpt_to,
                const std::string& raw) {
  SendReport report;
  std::set<std::string> seen_users;
  std::vector<std::string> outside;
  std::set<std::string> done;
  for (const auto& rcpt : rcpt_to) {
    std::string address = normalize_address(rcpt);
    if (address.empty() || !done.insert(address).second) continue;
    if (!app.users().is_local_domain(domain_of(address))) {
      outside.push_back(address);
      continue;
    }
    std::vector<User> users = resolve(app, address);
    if (users.empty()) {
      report.unknown.push_back(address);
      continue;
    }
    for (const User& u : users)
      if (seen_users.insert(u.id).second) deliver_to_user(app, u, mail_from, raw);
    report.delivered.push_back(address);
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
