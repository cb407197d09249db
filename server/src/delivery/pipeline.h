#pragma once

// Local delivery, one copy of a message into one account, as an ordered list
// of stages. The order lives here, in `Stage`; the steps live in their own
// domain folders and plug into a stage when their module installs:
//
//   delivery::add_step(app, delivery::Stage::filters, apply_rules);
//
// Within a stage, steps run in the order they were added (delivery's own step
// of a stage first). A step before `file` may change where the copy goes,
// its keywords, or drop it (`discard`); the steps after `file` see the filed
// e-mail's id.

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "app/app.h"
#include "mime/auth_results.h"
#include "mime/message.h"

namespace workspace::delivery {

enum class Stage {
  accept,           // delivery: reads the message; the sender check's verdict (junk on failure)
  check_recipient,  // delivery: the account the address was resolved to is ready for mail
  block_list,       // mailactions: mail from a blocked sender goes to junk
  filters,          // filters: the recipient's first matching rule
  file,             // delivery: filed into its folder (the change streams hear of it)
  out_of_office,    // settings: the automatic answer while the recipient is away
  scheduling,       // calendar: invitations, cancellations and answers reach the agenda
  notify,           // whatever else tells of the new message
};
inline constexpr int kStageCount = static_cast<int>(Stage::notify) + 1;

// A stage's name, as logs and tests show it ("block_list").
const char* stage_name(Stage stage);

// One copy on its way into one account.
struct Delivery {
  const User& recipient;
  std::string mail_from;        // the envelope sender
  std::string raw;              // the copy's bytes (a list member's copy carries the List-Id)
  mime::ParsedMessage message;  // from accept on
  std::optional<mime::AuthResults> verdict;  // from accept on
  std::string mailbox_role = "inbox";        // where it goes unless mailbox_id is set
  std::optional<std::string> mailbox_id;     // a folder of the recipient's account
  std::set<std::string> keywords;
  bool discard = false;                 // stops the copy before it is filed
  std::optional<std::string> email_id;  // from file on
};

using Step = std::function<void(App&, Delivery&)>;

// Adds a step to a stage of this App's pipeline (from a module's install).
void add_step(App& app, Stage stage, Step step);

// Runs every stage in order for one copy. Returns the filed e-mail's id, or
// nothing when a step discarded it or the account has no folder for it.
std::optional<std::string> run_pipeline(App& app, Delivery& delivery);

}  // namespace workspace::delivery
