/*
 * Turns a local address into accounts and runs the delivery pipeline once for each. An address is
 * tried as a user's, then with the list finders in the order they were registered, then with the
 * mail module's expanders; the first match ends the search. The finders are shared by the whole
 * process and guarded by a mutex.
 */
#include "delivery/deliver.h"

#include <mutex>

#include "delivery/lists.h"
#include "delivery/pipeline.h"
#include "mail/service.h"
#include "mime/build.h"

namespace workspace::delivery {

std::optional<std::string> deliver_to_user(App& app, const User& user, const std::string& mail_from,
                                           const std::string& raw) {
  Delivery delivery{user,    mail_from,    raw, {},    std::nullopt,
                    "inbox", std::nullopt, {},  false, std::nullopt};
  return run_pipeline(app, delivery);
}

namespace {

// Built on first call, so a finder can be registered even during static initialisation.
std::mutex& finders_mutex() {
  static std::mutex m;
  return m;
}
std::vector<ListFinder>& finders() {
  static std::vector<ListFinder> list;
  return list;
}

}  // namespace

Recipients resolve_address(App& app, const std::string& address) {
  Recipients out;
  if (auto user = app.users().by_address(address)) {
    out.known = true;
    out.users.push_back(*user);
    return out;
  }
  std::vector<ListFinder> lists;
  {
    // The finders are copied so that they run without the lock held; one that registers another
    // finder would otherwise deadlock.
    std::lock_guard lock(finders_mutex());
    lists = finders();
  }
  for (const auto& find : lists) {
    if (auto list = find(app, address)) {
      out.known = true;
      out.list_id = list->list_id;
      // Ids with no user are skipped, so a known list can yield no users.
      for (const auto& id : list->member_ids)
        if (auto u = app.users().by_id(id)) out.users.push_back(*u);
      return out;
    }
  }
  // Expanded addresses leave list_id empty, so their copies go out with the message unchanged.
  for (const auto& expander : mail::address_expanders()) {
    if (auto ids = expander(app, address)) {
      out.known = true;
      for (const auto& id : *ids)
        if (auto u = app.users().by_id(id)) out.users.push_back(*u);
      return out;
    }
  }
  return out;
}

std::string list_copy(const std::string& raw, const std::string& list_id) {
  return mime::prepend_header(mime::remove_header(raw, "List-Id"), "List-Id", list_id);
}

void add_list_finder(ListFinder finder) {
  std::lock_guard lock(finders_mutex());
  finders().push_back(std::move(finder));
}

bool deliver_local(App& app, const std::string& mail_from, const std::string& rcpt,
                   const std::string& raw) {
  Recipients to = resolve_address(app, normalize_address(rcpt));
  if (!to.users.empty()) {
    std::string copy = to.list_id.empty() ? raw : list_copy(raw, to.list_id);
    for (const User& u : to.users) deliver_to_user(app, u, mail_from, copy);
  }
  // True for a list without members too: the address exists, though nothing was delivered.
  return to.known;
}

}  // namespace workspace::delivery
