#pragma once

// JMAP methods are registered by name at start-up; the API endpoint runs them
// through the engine. Other modules add their own (e.g. Contact/get):
//
//   static workspace::jmap::MethodRegistrar reg("Contact/get", workspace::jmap::kContacts,
//       [](const workspace::jmap::Json& args, workspace::jmap::RequestContext& ctx) { ... });

#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "jmap/engine.h"
#include "mail/service.h"

namespace workspace::jmap {

struct RequestContext {
  App& app;
  User user;  // the signed-in user
  mail::MailService& mail;
  CallContext* call = nullptr;  // creation ids of the running request
};

using MethodFn = std::function<Json(const Json& args, RequestContext& ctx)>;

struct MethodEntry {
  std::string name;
  std::string capability;
  MethodFn fn;
};
void register_method(MethodEntry entry);
const std::vector<MethodEntry>& registered_methods();

struct MethodRegistrar {
  MethodRegistrar(std::string name, std::string capability, MethodFn fn) {
    register_method({std::move(name), std::move(capability), std::move(fn)});
  }
};

// The account named by `accountId`, checked readable by the caller
// (accountNotFound otherwise); fills `access`.
std::string require_account(const Json& args, RequestContext& ctx, mail::Access& access);
// Same, and refuses with accountReadOnly unless the caller may write.
std::string require_writable(const Json& args, RequestContext& ctx, mail::Access& access);

}  // namespace workspace::jmap
