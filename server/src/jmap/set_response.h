#pragma once

// The common reply of the /set methods (Mailbox/set, Email/set, ...): what was
// created, updated and destroyed, what was refused and why, and the account's
// state before and after.

#include <string>

#include "jmap/engine.h"

namespace workspace::jmap {

struct SetResponse {
  Json created = Json::object();        // creation id -> the new object's server-set properties
  Json updated = Json::object();        // id -> null
  Json destroyed = Json::array();       // ids
  Json not_created = Json::object();    // creation id -> SetError
  Json not_updated = Json::object();    // id -> SetError
  Json not_destroyed = Json::object();  // id -> SetError

  Json to_json(const std::string& account_id, const std::string& old_state,
               const std::string& new_state) const;
};

// Refuses every create, update and destroy that `args` asks for with `error`
// (destroy ids that are not strings are passed over).
SetResponse refuse_all(const Json& args, const Json& error);

}  // namespace workspace::jmap
