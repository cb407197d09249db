/*
 * Ties the mail store to the change hub: when the store reports changed types or a changed share,
 * the callbacks set up here read the current state and publish it to the accounts concerned. One
 * MailService is kept per App and reached through service(). The address expanders and session
 * extenders are held apart from it, in lists shared by the whole process, so they outlast any
 * single App and are meant to be filled at start-up.
 */
#include "mail/service.h"

namespace workspace::mail {

// Members are initialised in the order the class declares them, app_, hub_, store_: hub_ is
// obtained from app_, and it exists before the store that reports to it. Both callbacks capture
// this and use store_ itself, so they may run only once the store is constructed, and the service
// must stay at its address.
MailService::MailService(App& app)
    : app_(app),
      store_(
          app.db(),
          [this](const std::string& account, const std::vector<std::string>& types) {
            for (const auto& type : types) {
              // Read once per type, so all viewers of the account are told the same state string.
              std::string state = store_.type_state(account, type);
              // Each viewer gets one event per type: two changed types and three viewers make six
              // calls to publish.
              for (const auto& viewer : store_.viewers(account))
                hub_->publish(viewer, account, {type}, state);
            }
          },
          [this](const std::string& delegate, const std::string& owner) {
            // Only the delegate is told here. The Delegation event carries the owner's overall
            // state, the Mailbox event the state of that one type.
            hub_->publish(delegate, owner, {"Delegation"}, store_.state(owner));
            hub_->publish(delegate, owner, {"Mailbox"}, store_.type_state(owner, "Mailbox"));
          }) {
  // The clock holds the App by reference, so the App has to outlive the store.
  store_.set_clock([&app] { return app.now(); });
}

namespace {
template <class T>
std::vector<T>& registry() {
  // A separate list exists for each T, created on first use, so it is ready even when another file
  // registers from a static initialiser. Nothing here locks it, so registration must not overlap
  // with reading.
  static std::vector<T> r;
  return r;
}
}  // namespace

MailService& service(App& app) {
  return app.service<MailService>([&] { return std::make_shared<MailService>(app); });
}

void drop_service(App& app) {
  // The hub is shared with the App, so dropping the service merely releases one reference; the
  // shutdown has to be asked for explicitly, and happens only if there was a service to drop.
  if (app.drop_service<MailService>()) app.change_hub().shutdown();
}

void add_address_expander(AddressExpander e) {
  // Entries keep the order of registration, and registering the same expander twice leaves it in
  // the list twice.
  registry<AddressExpander>().push_back(std::move(e));
}
// Returns the live list, not a copy: a later registration can reallocate it and invalidate
// iterators a caller still holds.
const std::vector<AddressExpander>& address_expanders() { return registry<AddressExpander>(); }
void add_session_extender(SessionExtender e) {
  registry<SessionExtender>().push_back(std::move(e));
}
const std::vector<SessionExtender>& session_extenders() { return registry<SessionExtender>(); }

}  // namespace workspace::mail
