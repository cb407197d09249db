// Mailbox/query: the visible folders of an account, filtered by parentId,
// name, role, hasAnyRole and isSubscribed (under AND/OR/NOT), sorted by
// sortOrder or name.

#include <algorithm>
#include <cctype>
#include <functional>

#include "jmap/email_json.h"
#include "jmap/methods.h"

namespace workspace::jmap {

namespace {

using Predicate = std::function<bool(const mail::Mailbox&)>;

// The unsigned char parameter matters: passing std::tolower a negative char, as bytes of UTF-8
// text can be, is undefined. Folding goes byte by byte, so multi-byte letters are not matched
// across case.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Turns the filter tree into a single predicate before any folder is looked at, so a malformed
// filter throws early and the checks are not repeated per folder. Depth starts at 0, so 17 nested
// levels pass and the next throws, which bounds the recursion.
Predicate condition(const Json& f, int depth) {
  if (!f.is_object() || depth > 16) throw MethodError("invalidArguments", "Bad filter.");
  if (f.contains("operator")) {
    const Json& op = f["operator"];
    if (!op.is_string() || !f.contains("conditions") || !f["conditions"].is_array())
      throw MethodError("invalidArguments", "A filter operator needs conditions.");
    // Nested conditions are built before the operator's name is examined, so an error inside them
    // is reported ahead of an unknown operator.
    std::vector<Predicate> parts;
    for (const Json& c : f["conditions"]) parts.push_back(condition(c, depth + 1));
    std::string name = op.get<std::string>();
    // The lambdas copy parts because the local vector is gone once this function returns. With an
    // empty conditions list, AND and NOT match every folder and OR matches none.
    if (name == "AND")
      return [parts](const mail::Mailbox& m) {
        return std::all_of(parts.begin(), parts.end(), [&](const auto& p) { return p(m); });
      };
    if (name == "OR")
      return [parts](const mail::Mailbox& m) {
        return std::any_of(parts.begin(), parts.end(), [&](const auto& p) { return p(m); });
      };
    if (name == "NOT")
      return [parts](const mail::Mailbox& m) {
        // NOT over several conditions means that none of them holds: NOT [a, b] rejects a folder
        // matching just a.
        return std::none_of(parts.begin(), parts.end(), [&](const auto& p) { return p(m); });
      };
    throw MethodError("unsupportedFilter", "Unknown operator " + name + ".");
  }
  // The keys of a plain condition must all hold at once; an empty object therefore matches every
  // folder.
  std::vector<Predicate> all;
  for (auto& [key, value] : f.items()) {
    if (key == "parentId") {
      if (!value.is_null() && !value.is_string())
        throw MethodError("invalidArguments", "parentId must be an id or null.");
      // Null leaves the optional empty, and two empty optionals compare equal, so parentId null
      // finds the top-level folders.
      std::optional<std::string> parent;
      if (value.is_string()) parent = value.get<std::string>();
      all.push_back([parent](const mail::Mailbox& m) { return m.parent_id == parent; });
    } else if (key == "name") {
      if (!value.is_string()) throw MethodError("invalidArguments", "name must be text.");
      // Lowered once here rather than per folder. The match is a substring: "arch" finds
      // "Archive", and an empty name finds everything.
      std::string needle = lower(value.get<std::string>());
      all.push_back([needle](const mail::Mailbox& m) {
        return lower(m.name).find(needle) != std::string::npos;
      });
    } else if (key == "role") {
      if (!value.is_null() && !value.is_string())
        throw MethodError("invalidArguments", "role must be text or null.");
      // As with parentId, null selects the folders that have no role.
      std::optional<std::string> role;
      if (value.is_string()) role = value.get<std::string>();
      all.push_back([role](const mail::Mailbox& m) { return m.role == role; });
    } else if (key == "hasAnyRole") {
      if (!value.is_boolean())
        throw MethodError("invalidArguments", "hasAnyRole must be a boolean.");
      bool want = value.get<bool>();
      all.push_back([want](const mail::Mailbox& m) { return m.role.has_value() == want; });
    } else if (key == "isSubscribed") {
      if (!value.is_boolean())
        throw MethodError("invalidArguments", "isSubscribed must be a boolean.");
      bool want = value.get<bool>();  // every folder is subscribed
      // The answer doesn't depend on the folder: true keeps all of them and false drops all of
      // them.
      all.push_back([want](const mail::Mailbox&) { return want; });
    } else {
      throw MethodError("unsupportedFilter", "Unsupported filter condition " + key + ".");
    }
  }
  return [all](const mail::Mailbox& m) {
    return std::all_of(all.begin(), all.end(), [&](const auto& p) { return p(m); });
  };
}

Json mailbox_query(const Json& args, RequestContext& ctx) {
  mail::Access access;
  std::string account = require_account(args, ctx, access);
  // Accepts everything until a filter replaces it; a null filter counts as absent.
  Predicate keep = [](const mail::Mailbox&) { return true; };
  if (args.contains("filter") && !args["filter"].is_null()) keep = condition(args["filter"], 0);
  struct Key {
    std::string property;
    bool ascending;
  };
  // Sort keys in order of priority, the first being the strongest. With none, the order the store
  // returned is kept.
  std::vector<Key> keys;
  if (args.contains("sort") && !args["sort"].is_null()) {
    if (!args["sort"].is_array()) throw MethodError("invalidArguments", "sort must be a list.");
    for (const Json& s : args["sort"]) {
      if (!s.is_object() || !s.contains("property") || !s["property"].is_string())
        throw MethodError("invalidArguments", "Each sort needs a property.");
      std::string p = s["property"].get<std::string>();
      if (p != "sortOrder" && p != "name")
        throw MethodError("unsupportedSort", "Folders sort by sortOrder or name.");
      // Checked before s.value below, which falls back to true only for a missing key and would
      // throw its own error on a wrong type. An explicit null is refused here too.
      if (s.contains("isAscending") && !s["isAscending"].is_boolean())
        throw MethodError("invalidArguments", "isAscending must be a boolean.");
      keys.push_back({p, s.value("isAscending", true)});
    }
  }
  std::int64_t position = 0;
  if (args.contains("position") && !args["position"].is_null()) {
    if (!args["position"].is_number_integer())
      throw MethodError("invalidArguments", "position must be a number.");
    position = args["position"].get<std::int64_t>();
  }
  // Empty means no limit, which differs from 0: that gives an empty page.
  std::optional<std::int64_t> limit;
  if (args.contains("limit") && !args["limit"].is_null()) {
    if (!args["limit"].is_number_integer() || args["limit"].get<std::int64_t>() < 0)
      throw MethodError("invalidArguments", "limit must be a non-negative number.");
    limit = args["limit"].get<std::int64_t>();
  }
  std::vector<mail::Mailbox> found;
  // Visibility is tested before the filter and before counting, so neither the ids nor the total
  // give away a hidden folder.
  for (auto& m : ctx.mail.store().mailboxes(account))
    if (access.sees_mailbox(m.id) && keep(m)) found.push_back(std::move(m));
  // The first key that differs decides; a tie falls through to the next. Folders equal on all keys
  // return false both ways, as a strict ordering requires, and the stable sort leaves them in the
  // store's order.
  std::stable_sort(found.begin(), found.end(), [&](const mail::Mailbox& a, const mail::Mailbox& b) {
    for (const auto& k : keys) {
      int c = 0;
      if (k.property == "sortOrder")
        c = a.sort_order < b.sort_order ? -1 : a.sort_order > b.sort_order ? 1 : 0;
      else
        c = lower(a.name).compare(lower(b.name));
      // Descending reverses the test on c instead of negating the whole result, which would make
      // equal folders come before each other.
      if (c != 0) return k.ascending ? c < 0 : c > 0;
    }
    return false;
  });
  auto total = static_cast<std::int64_t>(found.size());
  // A negative position counts from the end: with 10 folders, -3 becomes 7, and -20 is held at 0.
  // It needs the total, so it comes after filtering.
  if (position < 0) position = std::max<std::int64_t>(0, total + position);
  Json ids = Json::array();
  // With 10 folders, position 7 and limit 2 give indexes 7 and 8. A position at or past the end
  // gives no ids, and the answer then reports the total as its position.
  for (std::int64_t i = position; i < total && (!limit || i < position + *limit); ++i)
    ids.push_back(found[static_cast<std::size_t>(i)].id);
  Json out{{"accountId", account},
           {"queryState", ctx.mail.store().view_state(account, "Mailbox", access)},
           {"canCalculateChanges", false},
           {"position", std::min(position, total)},
           {"ids", ids}};
  if (args.value("calculateTotal", false) == true) out["total"] = total;
  if (limit) out["limit"] = *limit;
  return out;
}

MethodRegistrar reg("Mailbox/query", kMail, mailbox_query);

}  // namespace

}  // namespace workspace::jmap
