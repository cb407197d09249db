// Identity/get: the addresses the user may send from in an account (the own
// address and aliases; an owner's addresses in a mailbox shared with a send
// right). Identities follow the account's users and cannot be changed here.

#include <algorithm>

#include "jmap/email_json.h"
#include "jmap/methods.h"
#include "util/crypto.h"

namespace workspace::jmap {

namespace {

// Builds the list of sender identities on request from the addresses the caller may send from.
// Nothing here is stored or looked up by id: an identity's id is just "i" plus the base64url form
// of its address, so the same address gives the same id on each call, and a wanted id is found by
// encoding the addresses again. The account's access is settled first, because the rights and then
// the addresses are worked out from it.
std::string identity_id(const std::string& address) {
  return "i" + crypto::base64url_encode(address);
}

Json identity_get(const Json& args, RequestContext& ctx) {
  mail::Access access;
  std::string account = require_account(args, ctx, access);
  auto rights = sharing::Rights(ctx.user.id, account, access);
  std::vector<std::string> addresses = sharing::sendable_addresses(ctx.app, ctx.user, rights);
  auto owner = ctx.app.users().by_id(account);
  // The name comes from the account's own user, not from the caller, so a delegate sends under the
  // owner's name. It is empty when no such user exists.
  std::string name = owner ? owner->name : "";
  // Unset means every identity is asked for, while an empty list asks for none and gives an empty
  // answer.
  std::optional<std::vector<std::string>> wanted;
  if (args.contains("ids") && !args["ids"].is_null()) {
    if (!args["ids"].is_array()) throw MethodError("invalidArguments", "ids must be a list.");
    wanted.emplace();
    for (const Json& id : args["ids"]) {
      if (!id.is_string()) throw MethodError("invalidArguments", "ids must be strings.");
      wanted->push_back(id.get<std::string>());
    }
  }
  Json list = Json::array(), not_found = Json::array();
  auto identity = [&](const std::string& address) {
    return Json{{"id", identity_id(address)}, {"name", name},      {"email", address},
                {"replyTo", nullptr},         {"bcc", nullptr},    {"textSignature", ""},
                {"htmlSignature", ""},        {"mayDelete", false}};
  };
  if (!wanted) {
    for (const auto& a : addresses) list.push_back(identity(a));
  } else {
    for (const auto& id : *wanted) {
      auto it = std::find_if(addresses.begin(), addresses.end(),
                             [&](const std::string& a) { return identity_id(a) == id; });
      if (it == addresses.end())
        not_found.push_back(id);
      else
        list.push_back(identity(*it));
    }
  }
  if (args.contains("properties") && args["properties"].is_array())
    for (Json& i : list) {
      // The id stays in the answer even when it was not asked for. Names that an identity does not
      // have are skipped without an error.
      Json slim{{"id", i["id"]}};
      for (const Json& p : args["properties"])
        if (p.is_string() && i.contains(p.get<std::string>()))
          slim[p.get<std::string>()] = i[p.get<std::string>()];
      i = slim;
    }
  return Json{{"accountId", account},
              {"state", ctx.mail.store().state(account)},
              {"list", list},
              {"notFound", not_found}};
}

MethodRegistrar reg("Identity/get", kSubmission, identity_get);

}  // namespace

}  // namespace workspace::jmap
