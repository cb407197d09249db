/*
 * Turns a client's JSON into rules and back, and tests those rules against a parsed message.
 * Parsing goes from parse_rules through parse_rule to the condition and action parsers, which
 * share one Checker per rule, and the first fault throws RuleError. Matching goes from first_match
 * through matches to holds, which folds both sides before comparing them. The filter store runs
 * the same parser on lists it reads back, so a stricter check here makes a stored list that fails
 * it load as empty.
 */
#include "filters/rules.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

namespace workspace::filters {

namespace {

// GLib allocates the strings used in fold, and they must be released with g_free, not delete.
struct GFree {
  void operator()(gchar* p) const { g_free(p); }
};

const std::set<std::string> kFields{"from", "to", "cc", "subject"};
const std::set<std::string> kOps{"contains", "is"};
// The size of this set is also the limit on actions per rule, so a new type raises that limit too.
const std::set<std::string> kActions{"fileInto", "markRead", "star", "delete"};

std::string trim(const std::string& text) {
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), blank);
  // The reverse search ends one past the last non-blank character. For blank text the two
  // iterators cross, begin at the end and end at the start, which the comparison below turns into
  // an empty string.
  auto end = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  return begin < end ? std::string(begin, end) : std::string();
}

class Checker {
 public:
  // Runs before the rule is known to be an object or its name to be valid, so it tests both
  // itself. A blank or overlong name is left out and messages then give just the rule's number.
  Checker(std::size_t index, const Json& rule) : index_(index) {
    if (rule.is_object() && rule.contains("name") && rule["name"].is_string()) {
      std::string name = rule["name"].get<std::string>();
      if (!trim(name).empty() && name.size() <= kMaxRuleNameBytes) name_ = name;
    }
  }
  // Positions are shown from 1, so index 0 reads as "Rule 1". Callers rely on this not returning:
  // they use the checked value straight after.
  [[noreturn]] void fail(const std::string& what) const {
    std::string who = "Rule " + std::to_string(index_ + 1);
    if (!name_.empty()) who += " (\"" + name_ + "\")";
    throw RuleError(who + ": " + what);
  }
  // A null member counts as missing. The limit is in bytes, so "é" in UTF-8 uses two. An empty
  // string passes even when required, which is why callers test for blank text themselves.
  std::string text(const Json& obj, const char* key, std::size_t max, bool required) const {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
      if (required) fail(std::string("`") + key + "` is missing.");
      return "";
    }
    if (!it->is_string()) fail(std::string("`") + key + "` must be text.");
    const std::string& s = it->get_ref<const std::string&>();
    if (s.size() > max)
      fail(std::string("`") + key + "` is too long (at most " + std::to_string(max) +
           " bytes).");
    return s;
  }

 private:
  std::size_t index_;
  std::string name_;
};

Condition parse_condition(const Checker& check, std::size_t n, const Json& c) {
  std::string where = "condition " + std::to_string(n + 1);
  if (!c.is_object()) check.fail(where + " is not an object.");
  Condition out;
  out.field = check.text(c, "field", 20, true);
  if (!kFields.count(out.field))
    check.fail(where + " has an unknown field \"" + out.field +
               "\" (from, to, cc or subject).");
  out.op = check.text(c, "op", 20, true);
  if (!kOps.count(out.op))
    check.fail(where + " has an unknown operator \"" + out.op + "\" (contains or is).");
  out.value = check.text(c, "value", kMaxValueBytes, true);
  // Trimming is for this test alone; the value is stored as typed and trimmed again when it is
  // matched.
  if (trim(out.value).empty()) check.fail(where + " has no value.");
  return out;
}

Action parse_action(const Checker& check, std::size_t n, const Json& a) {
  std::string where = "action " + std::to_string(n + 1);
  if (!a.is_object()) check.fail(where + " is not an object.");
  Action out;
  out.type = check.text(a, "type", 20, true);
  if (!kActions.count(out.type))
    check.fail(where + " has an unknown type \"" + out.type +
               "\" (fileInto, markRead, star or delete).");
  // A mailbox sent with another action type is ignored, and so is missing from the list that is
  // stored.
  if (out.type == "fileInto") {
    out.mailbox = check.text(a, "mailbox", kMaxFolderNameBytes, true);
    if (trim(out.mailbox).empty()) check.fail(where + " names no folder.");
  }
  return out;
}

Rule parse_rule(std::size_t index, const Json& r, std::set<std::string>& ids) {
  Checker check(index, r);
  if (!r.is_object()) check.fail("is not an object.");
  Rule rule;
  rule.id = check.text(r, "id", kMaxRuleIdBytes, true);
  if (trim(rule.id).empty()) check.fail("`id` is empty.");
  // The set spans the whole list. Ids are compared exactly as sent, so "a" and "a " count as
  // different.
  if (!ids.insert(rule.id).second) check.fail("its id is used by an earlier rule.");
  rule.name = check.text(r, "name", kMaxRuleNameBytes, false);
  // Missing, null and empty all mean "all".
  std::string match = check.text(r, "match", 10, false);
  if (match.empty()) match = "all";
  if (match != "all" && match != "any") check.fail("`match` must be \"all\" or \"any\".");
  rule.match_all = match == "all";
  auto enabled = r.find("enabled");
  if (enabled != r.end() && !enabled->is_null()) {
    if (!enabled->is_boolean()) check.fail("`enabled` must be true or false.");
    rule.enabled = enabled->get<bool>();
  }
  auto conditions = r.find("conditions");
  if (conditions == r.end() || !conditions->is_array() || conditions->empty())
    check.fail("needs at least one condition.");
  if (conditions->size() > kMaxConditions)
    check.fail("has more than " + std::to_string(kMaxConditions) + " conditions.");
  for (std::size_t i = 0; i < conditions->size(); ++i)
    rule.conditions.push_back(parse_condition(check, i, (*conditions)[i]));
  auto actions = r.find("actions");
  if (actions == r.end() || !actions->is_array() || actions->empty())
    check.fail("needs at least one action.");
  if (actions->size() > kActions.size()) check.fail("has too many actions.");
  std::set<std::string> types;
  for (std::size_t i = 0; i < actions->size(); ++i) {
    Action a = parse_action(check, i, (*actions)[i]);
    if (!types.insert(a.type).second) check.fail("names the action " + a.type + " twice.");
    rule.actions.push_back(std::move(a));
  }
  // Delivery applies actions in order, and delete clears the chosen folder, so a mix with fileInto
  // would depend on which came last.
  if (types.count("delete") && types.size() > 1)
    check.fail("\"delete\" must be its only action.");
  return rule;
}

// The caller must fold the needle first; folding it here would repeat that work for every address.
bool contains(const std::string& haystack, const std::string& folded_needle) {
  return fold(haystack).find(folded_needle) != std::string::npos;
}

// The address inside "Name <address>", or the text itself.
std::string bare_address(const std::string& text) {
  auto open = text.rfind('<');
  auto close = text.rfind('>');
  if (open != std::string::npos && close != std::string::npos && close > open)
    return trim(text.substr(open + 1, close - open - 1));
  return text;
}

const std::vector<mime::Address>* addresses(const mime::ParsedMessage& m, const std::string& f) {
  if (f == "from") return &m.from;
  if (f == "to") return &m.to;
  if (f == "cc") return &m.cc;
  return nullptr;
}

}  // namespace

// Text that is not valid UTF-8 is lower-cased byte by byte, since GLib's functions need valid
// input. Otherwise it is normalised before case folding, so a composed "é" equals "e" with a
// combining accent, and "Straße" equals "STRASSE".
std::string fold(const std::string& text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
  }
  std::unique_ptr<gchar, GFree> normal(
      g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_ALL));
  if (!normal) return text;
  std::unique_ptr<gchar, GFree> folded(g_utf8_casefold(normal.get(), -1));
  return folded ? std::string(folded.get()) : text;
}

std::vector<Rule> parse_rules(const Json& rules) {
  if (!rules.is_array()) throw RuleError("`rules` must be a list.");
  if (rules.size() > kMaxRules)
    throw RuleError("At most " + std::to_string(kMaxRules) + " rules can be stored.");
  std::vector<Rule> out;
  std::set<std::string> ids;
  for (std::size_t i = 0; i < rules.size(); ++i) out.push_back(parse_rule(i, rules[i], ids));
  return out;
}

// Defaults are written out too, and parse_rules must accept this output, because stored lists are
// read back through it.
Json to_json(const std::vector<Rule>& rules) {
  Json list = Json::array();
  for (const Rule& r : rules) {
    Json conditions = Json::array();
    for (const auto& c : r.conditions)
      conditions.push_back({{"field", c.field}, {"op", c.op}, {"value", c.value}});
    Json actions = Json::array();
    for (const auto& a : r.actions) {
      Json action{{"type", a.type}};
      if (a.type == "fileInto") action["mailbox"] = a.mailbox;
      actions.push_back(action);
    }
    list.push_back({{"id", r.id},
                    {"name", r.name},
                    {"match", r.match_all ? "all" : "any"},
                    {"conditions", conditions},
                    {"actions", actions},
                    {"enabled", r.enabled}});
  }
  return list;
}

bool holds(const Condition& c, const mime::ParsedMessage& message) {
  std::string value = fold(trim(c.value));
  // An empty needle is found in every text, so without this a blank value would match all mail.
  if (value.empty()) return false;
  if (c.field == "subject")
    return c.op == "is" ? fold(trim(message.subject)) == value : contains(message.subject, value);
  const auto* list = addresses(message, c.field);
  if (!list) return false;
  if (c.op == "is") {
    std::string wanted = fold(trim(bare_address(trim(c.value))));
    return std::any_of(list->begin(), list->end(),
                       [&](const mime::Address& a) { return fold(a.email) == wanted; });
  }
  // The joined form lets a value that spans name and address match, such as "ann <ann@". A field
  // without addresses does not hold.
  return std::any_of(list->begin(), list->end(), [&](const mime::Address& a) {
    return contains(a.email, value) || contains(a.name, value) ||
           (!a.name.empty() && contains(a.name + " <" + a.email + ">", value));
  });
}

bool matches(const Rule& rule, const mime::ParsedMessage& message) {
  // all_of is true for an empty range, so a rule without conditions would otherwise match every
  // message.
  if (rule.conditions.empty()) return false;
  auto one = [&](const Condition& c) { return holds(c, message); };
  return rule.match_all ? std::all_of(rule.conditions.begin(), rule.conditions.end(), one)
                        : std::any_of(rule.conditions.begin(), rule.conditions.end(), one);
}

// The result points into the caller's vector, which must outlive it and stay unchanged while it is
// used.
const Rule* first_match(const std::vector<Rule>& rules, const mime::ParsedMessage& message) {
  for (const Rule& r : rules)
    if (r.enabled && matches(r, message)) return &r;
  return nullptr;
}

}  // namespace workspace::filters
