/*
 * Keeps one row per user with the complete rule list as JSON text; load gives an empty list when
 * the row is missing, the text is not JSON or the rules fail the parser's checks.
 */
#include "filters/filter_store.h"

#include "base/json.h"

namespace workspace::filters {

namespace {
MigrationRegistrar schema("filters", 1, R"sql(
CREATE TABLE filter_rules (
  user_id TEXT PRIMARY KEY,
  rules TEXT NOT NULL
);
)sql");
}  // namespace

std::vector<Rule> load(Database& db, const std::string& user_id) {
  auto r = db.query_one("SELECT rules FROM filter_rules WHERE user_id = ?", user_id);
  if (!r) return {};
  auto parsed = parse_json(r->text(0));
  if (!parsed) return {};
  try {
    return parse_rules(*parsed);
  } catch (const RuleError&) {
    return {};  // only lists that passed these checks are stored
  }
}

// The user id is the primary key, so a second save overwrites the row and rules left out of the
// new list are gone.
void save(Database& db, const std::string& user_id, const std::vector<Rule>& rules) {
  db.execute(
      "INSERT INTO filter_rules (user_id, rules) VALUES (?, ?) "
      "ON CONFLICT (user_id) DO UPDATE SET rules = excluded.rules",
      user_id, to_json(rules).dump());
}

void forget(Database& db, const std::string& user_id) {
  db.execute("DELETE FROM filter_rules WHERE user_id = ?", user_id);
}

}  // namespace workspace::filters
