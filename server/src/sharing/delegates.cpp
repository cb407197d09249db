/*
 * Turns a request body into a checked mail::Share, stores or removes it through the mail store,
 * and lists an owner's grants as JSON. Granting takes two steps: grant_from only validates and
 * builds, throwing HttpError 400 at the first bad value, and store_grant writes the result.
 * Nothing is saved when a check fails. Storing and a successful removal both end in tell_owner, so
 * the owner's open clients learn of the change.
 */
#include "sharing/delegates.h"

#include <algorithm>

#include "http/endpoint.h"
#include "mail/service.h"

namespace workspace::sharing {

namespace {

using http::HttpError;

// The owner hears of changes to their own grants too (their sharing list).
void tell_owner(App& app, const std::string& owner_id) {
  // Call this after the store has been changed: the state published here is read at this moment.
  auto& mail = mail::service(app);
  mail.hub().publish(owner_id, owner_id, {"Delegation"}, mail.store().state(owner_id));
}

}  // namespace

// A member that is absent or null keeps the default of mail::Share; one of the wrong type is
// refused rather than converted.
mail::Share grant_from(App& app, const User& owner, const User& delegate, const Json& body) {
  if (delegate.id == owner.id) throw HttpError(400, "You cannot share a mailbox with its owner.");
  if (delegate.tenant_id != owner.tenant_id)
    throw HttpError(400, "Mailboxes can only be shared with colleagues of the same organisation.");
  mail::Share share;
  share.owner_id = owner.id;
  share.delegate_id = delegate.id;
  auto can_write = body.find("canWrite");
  if (can_write != body.end() && !can_write->is_null()) {
    if (!can_write->is_boolean()) throw HttpError(400, "`canWrite` must be true or false.");
    share.can_write = can_write->get<bool>();
  }
  auto mode = body.find("sendMode");
  if (mode != body.end() && !mode->is_null()) {
    if (!mode->is_string()) throw HttpError(400, "`sendMode` must be text.");
    share.send_mode = mode->get<std::string>();
  }
  // This also tests the default, so the initial send_mode of mail::Share has to be one of these
  // three.
  if (share.send_mode != "none" && share.send_mode != "as" && share.send_mode != "on_behalf")
    throw HttpError(400, "`sendMode` must be \"none\", \"as\" or \"on_behalf\".");
  // Runs after canWrite was read and overrides it: {"canWrite": false, "sendMode": "as"} yields
  // can_write true.
  if (share.send_mode != "none") share.can_write = true;
  auto folders = body.find("folders");
  if (folders != body.end() && !folders->is_null()) {
    if (!folders->is_array()) throw HttpError(400, "`folders` must be a list of folder ids.");
    // Counts the list as sent, before duplicates are dropped, which also bounds the store lookups
    // and linear searches below.
    if (folders->size() > kMaxGrantFolders) throw HttpError(400, "Too many folders.");
    auto& store = mail::service(app).store();
    for (const Json& f : *folders) {
      if (!f.is_string()) throw HttpError(400, "`folders` must be a list of folder ids.");
      const std::string& id = f.get_ref<const std::string&>();
      auto box = store.mailbox(id);
      // An unknown id and a folder of another account get the same answer.
      if (!box || box->account_id != owner.id)
        throw HttpError(400, "The folder " + id + " is not one of this mailbox.");
      // Keeps the first occurrence of each id, in the order sent. An empty list leaves
      // share.folders empty, just as leaving the member out does.
      if (std::find(share.folders.begin(), share.folders.end(), id) == share.folders.end())
        share.folders.push_back(id);
    }
  }
  return share;
}

void store_grant(App& app, const mail::Share& grant) {
  mail::service(app).store().set_share(grant);  // tells the delegate
  tell_owner(app, grant.owner_id);
}

bool revoke_grant(App& app, const std::string& owner_id, const std::string& delegate_id) {
  bool removed = mail::service(app).store().remove_share(owner_id, delegate_id);
  if (removed) tell_owner(app, owner_id);
  return removed;
}

Json delegates_json(App& app, const std::string& owner_id) {
  Json list = Json::array();
  for (const auto& s : mail::service(app).store().shares_of_owner(owner_id)) {
    auto user = app.users().by_id(s.delegate_id);
    // A grant whose delegate can no longer be looked up is left out of the list.
    if (!user) continue;
    list.push_back({{"id", s.delegate_id},
                    {"email", user->email},
                    {"canWrite", s.can_write},
                    {"sendMode", s.send_mode},
                    {"folders", s.folders}});
  }
  return list;
}

}  // namespace workspace::sharing
