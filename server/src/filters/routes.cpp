// The user's filter rules, and their use when mail arrives.
//
//   GET /filters   -> {rules}
//   PUT /filters   {rules: the complete list} -> {rules: the list as stored}
//
// A list that fails the checks answers 400 with a `detail` naming the rule,
// and nothing is stored.

#include "delivery/pipeline.h"
#include "filters/filter_store.h"
#include "filters/rules.h"
#include "http/endpoint.h"
#include "mail/service.h"

namespace workspace::filters {

namespace {

Json list(http::JsonCall& call) {
  return {{"rules", to_json(load(call.app.db(), call.user().id))}};
}

Json replace(http::JsonCall& call) {
  auto it = call.body.find("rules");
  if (it == call.body.end()) throw http::HttpError(400, "`rules` is required.");
  std::vector<Rule> rules;
  try {
    rules = parse_rules(*it);
  } catch (const RuleError& e) {
    throw http::HttpError(400, e.what());
  }
  save(call.app.db(), call.user().id, rules);
  return {{"rules", to_json(rules)}};
}

// The recipient's folder of that name: the exact name first, else the same
// name in another case. Folders that only hold mail for later are skipped.
std::optional<std::string> folder_named(mail::MailStore& store, const std::string& account,
                                        const std::string& name) {
  std::optional<std::string> loose;
  std::string wanted = fold(name);
  for (const auto& box : store.mailboxes(account)) {
    if (box.role && (*box.role == "snoozed" || *box.role == "scheduled")) continue;
    if (box.name == name) return box.id;
    if (!loose && fold(box.name) == wanted) loose = box.id;
  }
  return loose;
}

// Runs the recipient's first matching rule. Junk (blocked senders, failed
// sender checks) is left where it is.
void apply_rules(App& app, delivery::Delivery& delivery) {
  if (delivery.discard || (delivery.mailbox_role == "junk" && !delivery.mailbox_id)) return;
  std::vector<Rule> rules = load(app.db(), delivery.recipient.id);
  const Rule* rule = first_match(rules, delivery.message);
  if (!rule) return;
  for (const Action& action : rule->actions) {
    if (action.type == "fileInto") {
      // A folder that no longer exists leaves the message in the inbox.
      if (auto id = folder_named(mail::service(app).store(), delivery.recipient.id,
                                 action.mailbox))
        delivery.mailbox_id = *id;
    } else if (action.type == "markRead") {
      delivery.keywords.insert("$seen");
    } else if (action.type == "star") {
      delivery.keywords.insert("$flagged");
    } else if (action.type == "delete") {
      // Into the trash, so that a wrong rule never destroys mail.
      delivery.mailbox_id.reset();
      delivery.mailbox_role = "trash";
    }
  }
}

const RouteRegistrar registrar({
    .name = "filters",
    .install =
        [](Router& router, App& app) {
          delivery::add_step(app, delivery::Stage::filters, apply_rules);
          app.hooks().user_deleting.push_back(
              [](App& a, const User& user) { forget(a.db(), user.id); });
          router.Get("/filters", http::json_endpoint(app, http::Caller::signed_in, list));
          router.Put("/filters", http::json_endpoint(app, http::Caller::signed_in, replace));
        },
    .order = 160,
});

}  // namespace

}  // namespace workspace::filters
