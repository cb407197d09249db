/*
 * Collects the outcome of a /set call in its struct fields and writes them out under the reply's
 * camel-case names. When a whole call has to fail, refuse_all fills the three refusal maps from
 * the arguments instead.
 */
#include "jmap/set_response.h"

namespace workspace::jmap {

// Empty collections are written too, as {} or [], so the reply has the same nine members whatever
// happened.
Json SetResponse::to_json(const std::string& account_id, const std::string& old_state,
                          const std::string& new_state) const {
  return Json{
      {"accountId", account_id},   {"oldState", old_state},     {"newState", new_state},
      {"created", created},        {"updated", updated},        {"destroyed", destroyed},
      {"notCreated", not_created}, {"notUpdated", not_updated}, {"notDestroyed", not_destroyed}};
}

SetResponse refuse_all(const Json& args, const Json& error) {
  SetResponse out;
  // operator[] on a const Json needs the key to exist, so contains() has to be tested first; a
  // null or otherwise typed member is skipped.
  if (args.contains("create") && args["create"].is_object())
    for (auto& [cid, obj] : args["create"].items()) out.not_created[cid] = error;
  if (args.contains("update") && args["update"].is_object())
    for (auto& [id, patch] : args["update"].items()) out.not_updated[id] = error;
  if (args.contains("destroy") && args["destroy"].is_array())
    for (const Json& id : args["destroy"])
      if (id.is_string()) out.not_destroyed[id.get<std::string>()] = error;
  return out;
}

}  // namespace workspace::jmap
