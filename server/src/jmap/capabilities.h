#pragma once

// JMAP capabilities are declared by the modules that provide them; the
// session resource announces them and the engine accepts them in `using`:
//
//   static workspace::jmap::CapabilityRegistrar contacts_capability({
//       .uri = workspace::jmap::kContacts,
//       .account = [](const workspace::jmap::AccountView&) { return
//       workspace::jmap::Json::object(); }, .primary = true,
//   });

#include <functional>
#include <string>
#include <vector>

#include "jmap/engine.h"

namespace workspace::jmap {

// The account a capability is announced for in the session.
struct AccountView {
  bool personal = true;       // the caller's own account
  bool can_write = true;      // the caller may change it
  bool whole_mailbox = true;  // not limited to some folders
};

struct Capability {
  std::string uri;
  // The value under the session's "capabilities".
  std::function<Json()> session = [] { return Json::object(); };
  // The value under each account's "accountCapabilities"; unset: the
  // capability is not announced per account.
  std::function<Json(const AccountView&)> account = {};
  // "primaryAccounts" names the caller's own account for it.
  bool primary = false;
};

void register_capability(Capability capability);
// Every declared capability, by URI (each URI is declared by one module).
std::vector<Capability> capabilities();

struct CapabilityRegistrar {
  explicit CapabilityRegistrar(Capability capability) {
    register_capability(std::move(capability));
  }
};

}  // namespace workspace::jmap
