// The store's short form of an e-mail query, for modules that list messages
// without the JMAP query language (folder removal, snoozing, ...).

#include "mail/mail_store.h"
#include "mail/query.h"

namespace workspace::mail {

QueryResult MailStore::query(const std::string& account_id, const EmailQuery& q) {
  Json conditions = Json::array();
  if (q.in_mailbox) conditions.push_back({{"inMailbox", *q.in_mailbox}});
  for (const auto& k : q.has_keyword) conditions.push_back({{"hasKeyword", k}});
  for (const auto& k : q.not_keyword) conditions.push_back({{"notKeyword", k}});
  if (q.text) conditions.push_back({{"text", *q.text}});
  QuerySpec wanted;
  wanted.account_id = account_id;
  if (!conditions.empty()) wanted.filter = {{"operator", "AND"}, {"conditions", conditions}};
  wanted.sort = Json::array({{{"property", "receivedAt"}, {"isAscending", q.ascending}}});
  wanted.folders = q.folders;
  EmailQueryPlan plan(wanted);
  ensure_text_table(account_id);
  QueryWindowSpec window;
  window.position = q.position;
  window.limit = q.limit;
  window.want_total = q.want_total;
  // Internal callers may ask for more than a client could.
  QueryResult result;
  if (q.limit > kMaxQueryLimit) {
    auto st = plan.ordered(db_, "", {}, " LIMIT -1 OFFSET ?", {DbValue(q.position)});
    while (st->step()) result.ids.push_back("m" + std::to_string(st->row().int64(0)));
    if (q.want_total) result.total = count_query(db_, plan);
    return result;
  }
  QueryWindow w = run_query(db_, plan, window, &query_cache_);
  result.ids = std::move(w.ids);
  result.total = w.total.value_or(-1);
  return result;
}

}  // namespace workspace::mail
