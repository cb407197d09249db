#pragma once

// A user's mail filter rules: an ordered list applied to arriving mail, the
// first enabled rule that matches decides (see filters/routes.cpp for where
// delivery runs them).
//
//   auto rules = filters::parse_rules(body["rules"]);   // throws RuleError naming the rule
//   if (const Rule* r = filters::first_match(rules, message)) ...

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "mime/message.h"

namespace workspace::filters {

using Json = nlohmann::json;

inline constexpr std::size_t kMaxRules = 200;
inline constexpr std::size_t kMaxConditions = 20;
inline constexpr std::size_t kMaxRuleIdBytes = 100;
inline constexpr std::size_t kMaxRuleNameBytes = 200;
inline constexpr std::size_t kMaxValueBytes = 1000;
inline constexpr std::size_t kMaxFolderNameBytes = 255;

struct Condition {
  std::string field;  // "from", "to", "cc", "subject"
  std::string op;     // "contains", "is"
  std::string value;  // as typed
};

struct Action {
  std::string type;     // "fileInto", "markRead", "star", "delete"
  std::string mailbox;  // fileInto: the folder's name
};

struct Rule {
  std::string id;
  std::string name;
  bool match_all = true;
  std::vector<Condition> conditions;
  std::vector<Action> actions;
  bool enabled = true;
};

// A list that cannot be stored; the text names the rule at fault.
struct RuleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Checks a whole list sent by a client and returns it; throws RuleError.
std::vector<Rule> parse_rules(const Json& rules);
Json to_json(const std::vector<Rule>& rules);

// Whether one condition or one rule holds for the message. "contains" looks
// for the text case-insensitively in the decoded subject, or in each address
// of the field with its display name; "is" compares the whole subject or a
// whole address, also case-insensitively.
bool holds(const Condition& condition, const mime::ParsedMessage& message);
bool matches(const Rule& rule, const mime::ParsedMessage& message);
// The first enabled rule that matches, or nullptr.
const Rule* first_match(const std::vector<Rule>& rules, const mime::ParsedMessage& message);

// Case-folded, normalised text for comparisons.
std::string fold(const std::string& text);

}  // namespace workspace::filters
