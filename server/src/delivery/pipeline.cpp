#include "delivery/pipeline.h"

#include <array>
#include <mutex>
#include <vector>

#include "mail/service.h"

namespace workspace::delivery {

namespace {

// Mail between local accounts is known to be genuine; other mail keeps the
// verdict that a receiving server we trust recorded on its way in. Mail whose
// sender failed the check goes to junk.
void accept_message(App& app, Delivery& d) {
  d.message = mime::parse_message(d.raw);
  std::string from_domain = domain_of(d.mail_from);
  if (!from_domain.empty() && app.users().is_local_domain(from_domain))
    d.verdict = mime::uniform_verdict("pass");
  else
    d.verdict =
        mime::trusted_verdict(d.message.authentication_results, app.options().trusted_authserv_ids);
  if (d.verdict && d.verdict->dmarc == "fail") d.mailbox_role = "junk";
}

void ready_account(App& app, Delivery& d) {
  mail::service(app).store().ensure_account(d.recipient.id);
}

// Into the folder the steps chose: a folder of the account itself, else the
// folder of the role, else the inbox. Without any, nothing is filed.
void file_copy(App& app, Delivery& d) {
  auto& store = mail::service(app).store();
  std::string mailbox;
  if (d.mailbox_id) {
    auto m = store.mailbox(*d.mailbox_id);
    if (m && m->account_id == d.recipient.id) mailbox = m->id;
  }
  if (mailbox.empty()) {
    auto by_role = store.mailbox_by_role(d.recipient.id, d.mailbox_role);
    if (!by_role) by_role = store.mailbox_by_role(d.recipient.id, "inbox");
    if (!by_role) return;
    mailbox = *by_role;
  }
  mail::NewEmail email;
  email.raw = d.raw;
  email.mailbox_ids = {mailbox};
  email.keywords = d.keywords;
  email.received_at = app.now();
  email.authentication = d.verdict;
  d.email_id = store.add_email(d.recipient.id, email);
}

// The steps of one App, by stage.
class Pipeline {
 public:
  Pipeline() {
    add(Stage::accept, accept_message);
    add(Stage::check_recipient, ready_account);
    add(Stage::file, file_copy);
  }

  void add(Stage stage, Step step) {
    std::lock_guard lock(mutex_);
    steps_[static_cast<std::size_t>(stage)].push_back(std::move(step));
  }

  std::vector<Step> of(Stage stage) {
    std::lock_guard lock(mutex_);
    return steps_[static_cast<std::size_t>(stage)];
  }

 private:
  std::mutex mutex_;
  std::array<std::vector<Step>, kStageCount> steps_;
};

Pipeline& pipeline(App& app) {
  return app.service<Pipeline>([] { return std::make_shared<Pipeline>(); });
}

}  // namespace

const char* stage_name(Stage stage) {
  // In the order of the enum.
  static constexpr std::array<const char*, kStageCount> names = {
      "accept", "check_recipient", "block_list", "filters",
      "file",   "out_of_office",   "scheduling", "notify"};
  return names[static_cast<std::size_t>(stage)];
}

void add_step(App& app, Stage stage, Step step) { pipeline(app).add(stage, std::move(step)); }

std::optional<std::string> run_pipeline(App& app, Delivery& delivery) {
  Pipeline& steps = pipeline(app);
  for (int i = 0; i < kStageCount; ++i) {
    const Stage stage = static_cast<Stage>(i);
    for (const Step& step : steps.of(stage)) step(app, delivery);
    if (delivery.discard && !delivery.email_id) return std::nullopt;
    if (stage == Stage::file && !delivery.email_id) return std::nullopt;
  }
  return delivery.email_id;
}

}  // namespace workspace::delivery
