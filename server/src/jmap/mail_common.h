#pragma once

// Argument readers and small rules shared by the mail methods.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "jmap/methods.h"
#include "sharing/access.h"

namespace workspace::jmap {

inline Json string_or_null(const std::optional<std::string>& s) {
  return s ? Json(*s) : Json(nullptr);
}

inline std::optional<std::vector<std::string>> id_list(const Json& args, const char* key = "ids") {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_array()) throw MethodError("invalidArguments", std::string(key) + " must be a list.");
  std::vector<std::string> out;
  for (const Json& v : *it) {
    if (!v.is_string())
      throw MethodError("invalidArguments", std::string(key) + " must be strings.");
    out.push_back(v.get<std::string>());
  }
  return out;
}

// Resolves "#creationId" references to ids created earlier in the request.
inline std::string resolve_id(const std::string& id, RequestContext& ctx) {
  if (!id.empty() && id[0] == '#' && ctx.call) {
    auto it = ctx.call->created_ids.find(id.substr(1));
    if (it != ctx.call->created_ids.end()) return it->second;
  }
  return id;
}

inline bool email_visible(const mail::EmailRow& e, const mail::Access& a) {
  if (a.folders.empty()) return true;
  return std::any_of(e.mailbox_ids.begin(), e.mailbox_ids.end(),
                     [&](const std::string& m) { return a.sees_mailbox(m); });
}

inline Json set_error(const std::string& type, const std::string& description = "") {
  Json e{{"type", type}};
  if (!description.empty()) e["description"] = description;
  return e;
}

// Optional typed arguments: absent or null gives the fallback; a value of the
// wrong type is invalidArguments.
inline std::int64_t int_arg(const Json& args, const char* key, std::int64_t fallback) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  if (!it->is_number_integer())
    throw MethodError("invalidArguments", std::string(key) + " must be an integer.");
  return it->get<std::int64_t>();
}

inline bool bool_arg(const Json& args, const char* key, bool fallback) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  if (!it->is_boolean())
    throw MethodError("invalidArguments", std::string(key) + " must be true or false.");
  return it->get<bool>();
}

inline std::optional<std::string> string_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string())
    throw MethodError("invalidArguments", std::string(key) + " must be a string.");
  return it->get<std::string>();
}

// maxChanges: absent or a positive integer.
inline std::int64_t max_changes_arg(const Json& args, std::int64_t fallback) {
  std::int64_t n = int_arg(args, "maxChanges", fallback);
  if (n <= 0) throw MethodError("invalidArguments", "maxChanges must be a positive integer.");
  return std::min(n, fallback);
}

// Whether `id` names a folder of `account` that `rights` can see: the check of
// every folder a message is filed into (Email/set, Email/import, Email/copy).
inline bool is_target_mailbox(mail::MailStore& store, const std::string& account,
                              const sharing::Rights& rights, const std::string& id) {
  auto box = store.mailbox(id);
  return box && box->account_id == account && rights.sees_mailbox(id);
}

// The folders an imported or copied message is filed into: each id set to
// true must name a folder of `account` that `rights` can see. Nothing when
// one does not, or when none is named.
inline std::optional<std::set<std::string>> target_mailboxes(const Json& mailbox_ids,
                                                             const std::string& account,
                                                             const sharing::Rights& rights,
                                                             RequestContext& ctx) {
  std::set<std::string> mailboxes;
  for (auto& [id, on] : mailbox_ids.items()) {
    if (on != true) continue;
    std::string m = resolve_id(id, ctx);
    if (!is_target_mailbox(ctx.mail.store(), account, rights, m)) return std::nullopt;
    mailboxes.insert(m);
  }
  if (mailboxes.empty()) return std::nullopt;
  return mailboxes;
}

// A colour of a folder or category: "#rrggbb", or null for none.
inline bool valid_color(const Json& v) {
  static const std::regex hex("^#[0-9a-fA-F]{6}$");
  return v.is_null() || (v.is_string() && std::regex_match(v.get<std::string>(), hex));
}

// The account a method acts on (`accountId`) and the caller's access to it.
struct AccountAccess {
  std::string account;
  mail::Access access;
};
// Checked readable (require_account).
inline AccountAccess readable(const Json& args, RequestContext& ctx) {
  AccountAccess a;
  a.account = require_account(args, ctx, a.access);
  return a;
}
// Checked writable (require_writable).
inline AccountAccess writable(const Json& args, RequestContext& ctx) {
  AccountAccess a;
  a.account = require_writable(args, ctx, a.access);
  return a;
}

// The answer of a /get method on an account's objects of `type`, as the
// caller sees them.
inline Json get_answer(RequestContext& ctx, const std::string& account, const std::string& type,
                       const mail::Access& access, Json list, Json not_found) {
  return Json{{"accountId", account},
              {"state", ctx.mail.store().view_state(account, type, access)},
              {"list", std::move(list)},
              {"notFound", std::move(not_found)}};
}

// The most changes one /changes or /queryChanges answer carries.
inline constexpr std::int64_t kMaxChangesPerAnswer = 5000;

}  // namespace workspace::jmap
