// Contact/get, Contact/query, Contact/set and Contact/changes over the user's
// own address book.

#include <algorithm>

#include "base/limits.h"
#include "contacts/contact.h"
#include "jmap/capabilities.h"
#include "jmap/mail_common.h"
#include "jmap/set_response.h"

namespace workspace::contacts {

namespace {

using jmap::MethodError;
using jmap::RequestContext;

// Must equal the type that the triggers in schema.cpp write to mail_changes, since states and
// changes are looked up by it.
constexpr const char* kType = "Contact";

// The address book belongs to its owner alone: delegates of a mailbox do not
// see it.
std::string own_account(const Json& args, RequestContext& ctx) {
  // Filled in by require_account; only its `own` flag counts here, so even a delegate with read or
  // write access is turned away.
  mail::Access access;
  std::string account = jmap::require_account(args, ctx, access);
  if (!access.own) throw MethodError("forbidden", "The address book is not shared.");
  return account;
}

// invalidProperties naming the member that was refused.
Json invalid(const InvalidProperty& error) {
  Json e = jmap::set_error("invalidProperties", error.description);
  // Left out when the patch was not an object at all, because then there is no member to name.
  if (!error.property.empty()) e["properties"] = Json::array({error.property});
  return e;
}

// Answers with the contacts asked for, or with the whole book when no ids are given. Both ways are
// bounded by kMaxObjectsInGet and refuse a larger request outright rather than cutting the list
// short.
Json contact_get(const Json& args, RequestContext& ctx) {
  std::string account = own_account(args, ctx);
  ContactStore store(ctx.mail.store().db());
  auto ids = jmap::id_list(args);
  Json list = Json::array(), not_found = Json::array();
  // Stays empty when the client names no properties, and then contacts go out whole. An empty list
  // is different: it sets `wanted`, and only the id is returned.
  std::optional<std::set<std::string>> wanted;
  if (auto p = args.find("properties"); p != args.end() && p->is_array()) {
    wanted.emplace();
    for (const Json& name : *p)
      if (name.is_string()) wanted->insert(name.get<std::string>());
    // The id goes out even if it was not asked for, so that the client can tell the contacts
    // apart.
    wanted->insert("id");
  }
  auto shaped = [&](const Contact& c) {
    Json j = to_json(c);
    if (!wanted) return j;
    Json out = Json::object();
    // Walks the members the contact has, not the names asked for, so an unknown property name is
    // simply passed over.
    for (auto& [k, v] : j.items())
      if (wanted->count(k)) out[k] = v;
    return out;
  };
  if (!ids) {
    // All of them only while they fit in one answer; a larger book is read
    // in pages of Contact/query.
    if (store.count(account) > limits::kMaxObjectsInGet)
      throw MethodError("requestTooLarge",
                        "The address book holds more than " +
                            std::to_string(limits::kMaxObjectsInGet) +
                            " contacts; ask for them by id, a page of Contact/query at a time.");
    for (const auto& c : store.list(account)) list.push_back(shaped(c));
  } else {
    if (ids->size() > static_cast<std::size_t>(limits::kMaxObjectsInGet))
      throw MethodError("requestTooLarge", "Too many ids.");
    // The lookup uses the resolved id, while notFound repeats the id as the client sent it, so
    // that it can match the answer to its request.
    for (const auto& raw : *ids) {
      std::string id = jmap::resolve_id(raw, ctx);
      if (auto c = store.get(account, id))
        list.push_back(shaped(*c));
      else
        not_found.push_back(raw);
    }
  }
  return {{"accountId", account},
          {"state", ctx.mail.store().type_state(account, kType)},
          {"list", list},
          {"notFound", not_found}};
}

// The address book's ids in name order, a page at a time: no filter and no
// sort but its own.
Json contact_query(const Json& args, RequestContext& ctx) {
  std::string account = own_account(args, ctx);
  // An explicit null counts as no filter or sort; any other value is refused, even an empty
  // object.
  for (const char* key : {"filter", "sort"})
    if (auto it = args.find(key); it != args.end() && !it->is_null())
      throw MethodError(std::string(key) == "filter" ? "unsupportedFilter" : "unsupportedSort",
                        "Contacts are listed by name, unfiltered.");
  std::int64_t position = jmap::int_arg(args, "position", 0);
  if (position < 0) throw MethodError("invalidArguments", "position must not be negative.");
  constexpr auto kMaxLimit = static_cast<std::int64_t>(limits::kMaxObjectsInGet);
  std::int64_t limit = jmap::int_arg(args, "limit", kMaxLimit);
  if (limit < 0) throw MethodError("invalidArguments", "limit must not be negative.");
  // Noted before the limit is lowered, since afterwards the two can no longer be told apart. The
  // answer then carries the limit really used, so a client that asked for more knows why the page
  // is short.
  bool capped = limit > kMaxLimit;
  limit = std::min(limit, kMaxLimit);
  ContactStore store(ctx.mail.store().db());
  // The query state is the state of the Contact type as a whole, so it can move without the order
  // of the ids changing. Clients are told not to expect query changes and to ask for the page
  // again.
  Json out{{"accountId", account},
           {"queryState", ctx.mail.store().type_state(account, kType)},
           {"canCalculateChanges", false},
           {"position", position},
           {"ids", store.ids(account, position, limit)}};
  // The total takes a count of its own in the database, so it is worked out only on request.
  if (jmap::bool_arg(args, "calculateTotal", false)) out["total"] = store.count(account);
  if (capped) out["limit"] = limit;
  return out;
}

// Runs creates, then updates, then destroys. A refused item is noted under its own key and the
// others go on; only errors in the shape or size of the call, or a stale ifInState, throw.
Json contact_set(const Json& args, RequestContext& ctx) {
  std::string account = own_account(args, ctx);
  auto& mail = ctx.mail.store();
  ContactStore store(mail.db());
  // Read before any write: it is compared with ifInState, returned as the old state, and used at
  // the end to see whether anything changed.
  std::string old_state = mail.type_state(account, kType);
  if (auto s = jmap::string_arg(args, "ifInState"); s && *s != old_state)
    throw MethodError("stateMismatch", "The address book changed since that state.");
  jmap::SetResponse out;
  // Adds up all three parts before the first write, so an oversized call changes nothing. Parts of
  // the wrong type count as nothing here and are refused further down.
  std::size_t total = 0;
  for (const char* key : {"create", "update"})
    if (args.contains(key) && args[key].is_object()) total += args[key].size();
  if (args.contains("destroy") && args["destroy"].is_array()) total += args["destroy"].size();
  if (total > static_cast<std::size_t>(limits::kMaxObjectsInSet))
    throw MethodError("requestTooLarge", "Too many changes in one call.");

  if (auto it = args.find("create"); it != args.end() && !it->is_null()) {
    if (!it->is_object()) throw MethodError("invalidArguments", "create must be an object.");
    for (auto& [cid, obj] : it->items()) {
      Contact c;
      if (auto error = apply_json(obj, c)) {
        out.not_created[cid] = invalid(*error);
        continue;
      }
      // Has to come before derived_name: a contact with only an organisation would otherwise get
      // that as its name and pass the check.
      if (!names_someone(c)) {
        out.not_created[cid] =
            jmap::set_error("invalidProperties", "A contact needs a name or an e-mail address.");
        continue;
      }
      if (c.name.empty()) c.name = derived_name(c);
      // Counted again for each contact, because those created earlier in this call use up the
      // quota too.
      if (store.count(account) >= kMaxContactsPerAccount) {
        out.not_created[cid] = jmap::set_error("overQuota", "The address book is full.");
        continue;
      }
      c.id = store.create(account, c);
      // Remembered for the rest of the request, under the client's own key for the new contact.
      if (ctx.call) ctx.call->created_ids[cid] = c.id;
      // The name goes back with the id because the server may have derived it.
      out.created[cid] = {{"id", c.id}, {"name", c.name}};
    }
  }
  if (auto it = args.find("update"); it != args.end() && !it->is_null()) {
    if (!it->is_object()) throw MethodError("invalidArguments", "update must be an object.");
    for (auto& [raw, patch] : it->items()) {
      std::string id = jmap::resolve_id(raw, ctx);
      // A copy of the stored contact: the patch is applied to it, and a refusal below just drops
      // it, leaving the row untouched.
      auto c = store.get(account, id);
      if (!c) {
        out.not_updated[raw] = jmap::set_error("notFound", "No such contact.");
        continue;
      }
      std::string kept_name = c->name;
      if (auto error = apply_json(patch, *c)) {
        out.not_updated[raw] = invalid(*error);
        continue;
      }
      // A blank name is never stored: the server names the contact instead.
      if (c->name.empty() && !patch.contains("name")) c->name = kept_name;
      if (!names_someone(*c)) {
        out.not_updated[raw] =
            jmap::set_error("invalidProperties", "A contact needs a name or an e-mail address.");
        continue;
      }
      // A derived name is not kept in step with its parts. For a contact named "Ana", the patch
      // {"firstName": "Eva"} leaves the name "Ana", while {"name": null, "firstName": "Eva"}
      // empties it and gives "Eva" here.
      if (c->name.empty()) c->name = derived_name(*c);
      store.update(account, *c);
      out.updated[raw] = nullptr;
    }
  }
  if (auto it = args.find("destroy"); it != args.end() && !it->is_null()) {
    if (!it->is_array()) throw MethodError("invalidArguments", "destroy must be a list.");
    for (const Json& raw : *it) {
      if (!raw.is_string()) continue;
      std::string id = jmap::resolve_id(raw.get<std::string>(), ctx);
      // An id listed twice is destroyed the first time and reported as notFound the second, when
      // the row is gone.
      if (store.destroy(account, id))
        out.destroyed.push_back(raw);
      else
        out.not_destroyed[raw.get<std::string>()] = jmap::set_error("notFound", "No such contact.");
    }
  }
  std::string new_state = mail.type_state(account, kType);
  // Announced once for the whole call, and not at all when the state stayed put, as when every
  // item was refused.
  if (new_state != old_state) mail.changed(account, {kType});
  return out.to_json(account, old_state, new_state);
}

Json contact_changes(const Json& args, RequestContext& ctx) {
  std::string account = own_account(args, ctx);
  auto since = jmap::string_arg(args, "sinceState");
  if (!since) throw MethodError("invalidArguments", "sinceState is required.");
  std::int64_t max = jmap::max_changes_arg(args, jmap::kMaxChangesPerAnswer);
  // Full access can be filled in by hand because own_account has already thrown for anyone but the
  // owner.
  mail::Access own;
  own.own = own.read = own.write = true;
  auto set = ctx.mail.store().changes(account, kType, *since, max, own);
  if (!set)
    throw MethodError("cannotCalculateChanges",
                      "That state is unknown or too old; read the contacts again.");
  return {{"accountId", account},       {"oldState", set->old_state},
          {"newState", set->new_state}, {"hasMoreChanges", set->has_more},
          {"created", set->created},    {"updated", set->updated},
          {"destroyed", set->destroyed}};
}

jmap::CapabilityRegistrar capability({
    .uri = jmap::kContacts,
    .account = [](const jmap::AccountView&) { return Json::object(); },
    .primary = true,
});

// These objects register the methods from their constructors, when the program starts, so nothing
// has to call into this code by name.
jmap::MethodRegistrar get_reg("Contact/get", jmap::kContacts, contact_get);
jmap::MethodRegistrar query_reg("Contact/query", jmap::kContacts, contact_query);
jmap::MethodRegistrar set_reg("Contact/set", jmap::kContacts, contact_set);
jmap::MethodRegistrar changes_reg("Contact/changes", jmap::kContacts, contact_changes);

}  // namespace

}  // namespace workspace::contacts
