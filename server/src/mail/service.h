#pragma once

// The mail service of one App: the store, the change hub, and the extension
// points other modules use (address expansion, delivery rules, session members).
//
//   auto& mail = workspace::mail::service(app);
//   mail.store().set_keywords(id, {...});   // notifies the change stream itself
//
// Reading and moving messages for JSON endpoints: see mail/mail_store.h, and
// mail/access.h for the caller's rights on an e-mail found by its id alone.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "mail/mail_store.h"
#include "push/change_hub.h"

namespace workspace::mail {

class MailService {
 public:
  explicit MailService(App& app);
  MailStore& store() { return store_; }
  push::ChangeHub& hub() { return *hub_; }
  std::shared_ptr<push::ChangeHub> shared_hub() { return hub_; }
  App& app() { return app_; }

 private:
  App& app_;
  std::shared_ptr<push::ChangeHub> hub_ = app_.shared_change_hub();
  MailStore store_;
};

// The service of an App (made on first use, dropped when the server stops).
MailService& service(App& app);
void drop_service(App& app);

// ---- extension points (register at start-up) --------------------------------

// Expands an address that is not a user's (e.g. a group list address) into
// user ids; nothing when the expander does not know it.
using AddressExpander =
    std::function<std::optional<std::vector<std::string>>(App&, const std::string&)>;
void add_address_expander(AddressExpander expander);
const std::vector<AddressExpander>& address_expanders();

// Adds members to a user's JMAP session resource ("kiv:aiEnabled", ...).
using SessionExtender = std::function<void(App&, const User&, nlohmann::json& session)>;
void add_session_extender(SessionExtender extender);
const std::vector<SessionExtender>& session_extenders();

}  // namespace workspace::mail
