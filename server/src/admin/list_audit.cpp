#include <charconv>

#include "admin/audit.h"
#include "admin/endpoints.h"
#include "mail/mail_store.h"

namespace workspace::admin {

namespace {

// A whole positive number from the query; 400 otherwise.
std::int64_t query_number(const httplib::Request& req, const char* key) {
  std::string text = req.get_param_value(key);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0)
    throw http::HttpError(400, std::string("`") + key + "` must be a whole number above 0.");
  return value;
}

}  // namespace

// Newest first, a page at a time: `limit` entries (50 unless given, at most
// 200); `nextCursor`, when there are older entries, goes in `before` to get
// them.
Json list_audit(http::JsonCall& call) {
  std::size_t limit = kAuditPage;
  if (call.request.has_param("limit"))
    limit = static_cast<std::size_t>(
        std::min<std::int64_t>(query_number(call.request, "limit"), kMaxAuditPage));
  std::optional<std::int64_t> before;
  if (call.request.has_param("before")) before = query_number(call.request, "before");
  auto page = audit_entries(call.app, call.user().tenant_id, before, limit + 1);
  Json next = nullptr;
  if (page.size() > limit) {
    page.pop_back();
    next = std::to_string(page.back().id);
  }
  Json entries = Json::array();
  auto optional = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  for (const AuditEntry& e : page)
    entries.push_back({{"id", std::to_string(e.id)},
                       {"action", e.action},
                       {"target", optional(e.target)},
                       {"actor", optional(e.actor)},
                       {"at", mail::utc_date(e.at)},
                       {"detail", optional(e.detail)}});
  return {{"entries", entries}, {"nextCursor", next}};
}

}  // namespace workspace::admin
