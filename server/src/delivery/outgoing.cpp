#include "delivery/outgoing.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

#include "delivery/deliver.h"
#include "delivery/outbox.h"

namespace workspace::delivery {

namespace {

// The outgoing steps of one App, in the order they were added.
class OutgoingSteps {
 public:
  void add(OutgoingStep step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }
  std::vector<OutgoingStep> all() {
    std::lock_guard lock(mutex_);
    return steps_;
  }

 private:
  std::mutex mutex_;
  std::vector<OutgoingStep> steps_;
};

OutgoingSteps& steps(App& app) {
  return app.service<OutgoingSteps>([] { return std::make_shared<OutgoingSteps>(); });
}

// A message a user sent is refused for an address nobody has; one the server
// writes itself goes to the outbox rather than nowhere.
bool written_by_server(Origin origin) { return origin != Origin::submission; }

}  // namespace

void add_outgoing_step(App& app, OutgoingStep step) { steps(app).add(std::move(step)); }

SendReport send_outgoing(App& app, OutgoingMessage message) {
  for (const OutgoingStep& step : steps(app).all()) step(app, message);
  const bool keep_undelivered = written_by_server(message.origin);
  SendReport report;
  std::vector<std::string> outside;
  std::set<std::string> done;
  // Each local account gets one copy, however often it is addressed: the
  // plain one when it is named directly, else the copy of the first list
  // that names it.
  struct Copy {
    User user;
    std::string list_id;
    std::string address;  // the first address that reached it
  };
  std::vector<Copy> copies;
  std::map<std::string, std::size_t> copy_of;  // user id -> index in copies
  for (const auto& rcpt : message.rcpt_to) {
    std::string address = normalize_address(rcpt);
    if (address.empty() || !done.insert(address).second) continue;
    if (!app.users().is_local_domain(domain_of(address))) {
      outside.push_back(address);
      continue;
    }
    Recipients to = resolve_address(app, address);
    if (!to.known) {
      (keep_undelivered ? outside : report.unknown).push_back(address);
      continue;
    }
    for (User& u : to.users) {
      auto [it, fresh] = copy_of.emplace(u.id, copies.size());
      if (fresh)
        copies.push_back({std::move(u), to.list_id, address});
      else if (to.list_id.empty())
        copies[it->second].list_id.clear();
    }
    report.delivered.push_back(address);
  }
  std::map<std::string, std::string> list_copies;  // List-Id -> the message with it
  for (const Copy& c : copies) {
    const std::string* raw = &message.raw;
    if (!c.list_id.empty()) {
      auto it = list_copies.find(c.list_id);
      if (it == list_copies.end())
        it = list_copies.emplace(c.list_id, list_copy(message.raw, c.list_id)).first;
      raw = &it->second;
    }
    if (!keep_undelivered) {
      deliver_to_user(app, c.user, message.mail_from, *raw);
      continue;
    }
    try {
      deliver_to_user(app, c.user, message.mail_from, *raw);
    } catch (const std::exception& e) {
      std::cerr << "workspace-server: local delivery failed: " << e.what() << "\n";
      report.delivered.erase(
          std::remove(report.delivered.begin(), report.delivered.end(), c.address),
          report.delivered.end());
      if (std::find(outside.begin(), outside.end(), c.address) == outside.end())
        outside.push_back(c.address);
    }
  }
  if (!outside.empty()) {
    // Everything for the outside leaves here: the outbox folder today.
    write_outbox(app, message.mail_from, outside, message.raw);
    report.outside = outside;
  }
  for (const auto& u : report.unknown)
    std::cerr << "workspace-server: no local mailbox for " << u << "\n";
  return report;
}

}  // namespace workspace::delivery
