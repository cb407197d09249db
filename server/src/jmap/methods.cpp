/*
 * Holds the list of JMAP methods and the account checks that handlers begin with. MethodRegistrar
 * objects append to the list through register_method, and registered_methods exposes that same
 * list. The checks throw MethodError on failure, so a handler that continues has a usable account.
 */
#include "jmap/methods.h"

namespace workspace::jmap {

namespace {
std::vector<MethodEntry>& entries() {
  // Built on first use, so registrars in other files can run during static initialisation in
  // whatever order.
  static std::vector<MethodEntry> e;
  return e;
}
}  // namespace

void register_method(MethodEntry entry) { entries().push_back(std::move(entry)); }
const std::vector<MethodEntry>& registered_methods() { return entries(); }

std::string require_account(const Json& args, RequestContext& ctx, mail::Access& access) {
  auto it = args.find("accountId");
  if (it == args.end() || !it->is_string())
    throw MethodError("invalidArguments", "accountId is required.");
  std::string account = it->get<std::string>();
  access = ctx.mail.store().access(ctx.user.id, account);
  if (!access.read || !ctx.app.users().by_id(account))
    throw MethodError("accountNotFound", "No such account.");
  return account;
}

std::string require_writable(const Json& args, RequestContext& ctx, mail::Access& access) {
  std::string account = require_account(args, ctx, access);
  if (!access.write) throw MethodError("accountReadOnly", "This mailbox is shared read-only.");
  return account;
}

}  // namespace workspace::jmap
