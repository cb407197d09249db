#pragma once

// Where each user's filter list is kept: the whole list as one JSON value,
// replaced as a whole.

#include <string>
#include <vector>

#include "filters/rules.h"
#include "store/database.h"

namespace workspace::filters {

std::vector<Rule> load(Database& db, const std::string& user_id);
void save(Database& db, const std::string& user_id, const std::vector<Rule>& rules);
void forget(Database& db, const std::string& user_id);

}  // namespace workspace::filters
