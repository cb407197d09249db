#pragma once

// Distribution lists as delivery sees them. A module that owns list
// addresses registers a finder once; delivery asks it for every local
// address that is no user's, and gives each member one copy carrying the
// list's List-Id (see deliver.cpp).
//
//   delivery::add_list_finder([](App& app, const std::string& address)
//                                 -> std::optional<delivery::MailingList> { ... });

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace workspace::delivery {

struct MailingList {
  std::vector<std::string> member_ids;  // user ids
  std::string list_id;                  // List-Id value: "Name" <label.domain>
};

// Nothing when the address is no list of the finder's.
using ListFinder = std::function<std::optional<MailingList>(App&, const std::string& address)>;
void add_list_finder(ListFinder finder);

}  // namespace workspace::delivery
