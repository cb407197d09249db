// Change tracking: type states, /changes answers and forgetting old tombstones.
//
// The rows of mail_changes and mail_removals are written by triggers (see
// schema.cpp); this file only reads and prunes them.

#include <algorithm>
#include <cctype>

#include "mail/mail_store.h"
#include "mail/store_util.h"

namespace workspace::mail {

namespace {

// These letters must match the ones ids are parsed with elsewhere in the store. A new tracked type
// needs its own line, or its ids come out with 's'.
char id_prefix(const std::string& type) {
  if (type == "Mailbox") return 'b';
  if (type == "Email") return 'm';
  if (type == "Thread") return 't';
  if (type == "Category") return 'c';
  if (type == "Contact") return 'k';
  return 's';
}

// Accepts digits alone, without sign or spaces. Eighteen of them stay below the int64 limit of
// about 9.2e18, so the sum cannot overflow.
std::optional<std::int64_t> parse_state(const std::string& s) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  std::int64_t n = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The folder ids of a folder-limited grant as a JSON array of numbers.
std::string folder_json(const std::vector<std::string>& folders) {
  Json f = Json::array();
  for (const auto& id : folders)
    if (auto n = parse_id(id, 'b')) f.push_back(*n);
  return f.dump();
}

}  // namespace

// The highest number at which the type changed, or the pruning horizon if that is higher. Without
// the horizon the state would go back when the newest record is a pruned tombstone: with 40 pruned
// and 35 the highest left, it stays "40".
std::string MailStore::type_state(const std::string& account_id, const std::string& type) {
  auto r = db_.query_one(
      "SELECT MAX(COALESCE((SELECT MAX(updated_seq) FROM mail_changes WHERE account_id = ?1 AND "
      "type = ?2), 0), COALESCE((SELECT pruned_seq FROM mail_type_state WHERE account_id = ?1 AND "
      "type = ?2), 0))",
      account_id, type);
  return std::to_string(r ? r->int64(0) : 0);
}

namespace {
// Ties a state to the set of folders it was made for: once the grant changes, the mark differs and
// changes() refuses the old state. Sorting makes the order of the folders irrelevant. Unlimited
// access has an empty mark.
std::string grant_mark(const Access& access) {
  if (access.folders.empty()) return "";
  std::vector<std::string> f = access.folders;
  std::sort(f.begin(), f.end());
  std::string joined;
  for (const auto& id : f) joined += id + ",";
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : joined) h = (h ^ c) * 1099511628211ull;
  return "-" + std::to_string(h % 1000000007ull);
}
}  // namespace

std::string MailStore::view_state(const std::string& account_id, const std::string& type,
                                  const Access& access) {
  return type_state(account_id, type) + grant_mark(access);
}

// Gives nullopt when `since` cannot be answered: it is malformed, was made for another set of
// folders, lies ahead of the current state, or goes back further than the kept tombstones.
std::optional<ChangeSet> MailStore::changes(const std::string& account_id, const std::string& type,
                                            const std::string& since, std::int64_t max_changes,
                                            const Access& access) {
  // Done before the checks below, so that they see the horizon this pruning leaves.
  prune_if_due(account_id);
  const std::string mark = grant_mark(access);
  // An empty mark matches any text, yet a limited state such as "42-77" used with unlimited access
  // still fails, because parse_state rejects the dash.
  if (since.size() < mark.size() ||
      since.compare(since.size() - mark.size(), mark.size(), mark) != 0)
    return std::nullopt;
  // A state handed out between pages reads "<seq>p<origin>": the origin is
  // the state the client started paging from, so an object created since
  // then is still reported as created when it changed again after a page.
  std::string body = since.substr(0, since.size() - mark.size());
  // "120p100" gives a since_seq of 120 and an origin of 100; a plain "100" gives 100 for both.
  std::optional<std::int64_t> origin;
  if (auto p = body.find('p'); p != std::string::npos) {
    origin = parse_state(body.substr(p + 1));
    if (!origin) return std::nullopt;
    body.resize(p);
  }
  auto since_seq = parse_state(body);
  if (!since_seq) return std::nullopt;
  if (!origin) origin = since_seq;
  if (*origin > *since_seq) return std::nullopt;
  auto lock = db_.lock();  // one consistent read
  std::int64_t current = std::stoll(type_state(account_id, type));
  auto pruned = db_.query_one(
      "SELECT pruned_seq FROM mail_type_state WHERE account_id = ? AND type = ?", account_id, type);
  // The horizon is compared with the origin, so paging that began before it is refused even if its
  // last page lies beyond: with pruned_seq 50, "60p40" is refused. A plain "50" is accepted, since
  // what was forgotten is numbered 50 or lower.
  if (*since_seq > current || (pruned && *origin < pruned->int64(0))) return std::nullopt;

  ChangeSet out;
  out.old_state = since;
  const bool limited = !access.folders.empty();
  const std::string folders = folder_json(access.folders);
  const char prefix = id_prefix(type);

  // Whether a folder-limited delegate may know this object now, or knew it
  // before (it left a granted folder since).
  auto visible = [&](std::int64_t id) {
    if (type == "Email")
      return db_
          .query_one(
              "SELECT 1 FROM email_mailboxes WHERE email_id = ? AND mailbox_id IN (SELECT "
              "value FROM json_each(?))",
              id, folders)
          .has_value();
    if (type == "Thread")
      return db_
          .query_one(
              "SELECT 1 FROM email_mailboxes WHERE thread_id = ? AND mailbox_id IN (SELECT "
              "value FROM json_each(?))",
              id, folders)
          .has_value();
    // A mailbox is checked against the grant itself; types other than these three are not tied to
    // folders and count as visible.
    if (type == "Mailbox") return access.sees_mailbox(detail::bid(id));
    return true;
  };
  // Counts departures after since_seq alone; earlier ones belong to the answers that led up to
  // that state.
  auto departed = [&](std::int64_t id) {
    if (type == "Email")
      return db_
          .query_one(
              "SELECT 1 FROM mail_removals WHERE email_id = ? AND seq > ? AND mailbox_id IN "
              "(SELECT value FROM json_each(?))",
              id, *since_seq, folders)
          .has_value();
    if (type == "Thread")
      return db_
          .query_one(
              "SELECT 1 FROM mail_removals WHERE thread_id = ? AND seq > ? AND mailbox_id IN "
              "(SELECT value FROM json_each(?))",
              id, *since_seq, folders)
          .has_value();
    return false;
  };

  // One row beyond the page is fetched to learn whether more follow. max_changes has to be at
  // least 1, because the state of a cut page is taken from its last row.
  auto rows = db_.query(
      "SELECT item_id, created_seq, updated_seq, props_seq, destroyed FROM mail_changes WHERE "
      "account_id = ? AND type = ? AND updated_seq > ? ORDER BY updated_seq LIMIT ?",
      account_id, type, *since_seq, max_changes + 1);
  out.has_more = static_cast<std::int64_t>(rows.size()) > max_changes;
  if (out.has_more) rows.erase(rows.begin() + max_changes, rows.end());
  bool props_moved = false;
  for (const Row& r : rows) {
    std::int64_t id = r.int64(0);
    // Created since the start of paging; destroyed ones only count as never
    // seen when made after the last page.
    bool created = r.int64(1) > *origin;
    // The two tests differ while paging. With origin 100 and since_seq 120, an object created at
    // 110 and changed at 130 is reported as created again; if it was destroyed at 130, it is
    // reported as destroyed, since the page before may have named it.
    bool unseen = r.int64(1) > *since_seq;
    bool destroyed = r.boolean(4);
    std::string sid = prefix + std::to_string(id);
    // For a limited delegate, an object that left the granted folders is turned into a destroyed
    // one, although it still exists for the owner.
    if (limited && !destroyed && !visible(id)) {
      destroyed = true;
      if (!departed(id)) continue;  // never visible to this delegate
    } else if (limited && destroyed && !departed(id)) {
      continue;
    }
    if (destroyed) {
      // An object both made and destroyed after since_seq is left out, as the client has not heard
      // of it.
      if (!unseen) out.destroyed.push_back(sid);
    } else if (created) {
      out.created.push_back(sid);
    } else {
      out.updated.push_back(sid);
      if (r.int64(3) > *since_seq) props_moved = true;
    }
  }
  // Tells that the updated mailboxes moved nothing but their maintained counters; a single one
  // with a newer props_seq clears it.
  out.counts_only = type == "Mailbox" && !out.updated.empty() && !props_moved;
  // A cut page ends at the number of its last row, even when that row was filtered out, so the
  // next page starts behind it. Paging from "100" with a last row at 120 gives "120p100", and the
  // final page gives the plain current number.
  out.new_state =
      (out.has_more ? std::to_string(rows.back().int64(2)) + "p" + std::to_string(*origin)
                    : std::to_string(current)) +
      mark;
  return out;
}

// The time is noted under the lock before the work starts, so of several threads arriving together
// one prunes and the others return. The times live in memory: an account not seen yet has 0 and is
// pruned on its first call.
void MailStore::prune_if_due(const std::string& account_id) {
  std::int64_t now = now_();
  {
    std::lock_guard lock(prune_mutex_);
    auto& last = last_prune_[account_id];
    if (last != 0 && now - last < kPruneIntervalSeconds) return;
    last = now;
  }
  prune_changes(account_id);
}

void MailStore::prune_changes(const std::string& account_id) {
  const std::int64_t cutoff = now_() - kTombstoneMaxAgeSeconds;
  db_.transaction([&] {
    // Moves the horizon behind which changes() refuses states. MAX keeps a lower number from
    // moving it back.
    auto forget_through = [&](const std::string& type, std::int64_t seq) {
      db_.execute(
          "INSERT INTO mail_type_state(account_id, type, pruned_seq) VALUES (?, ?, ?) ON "
          "CONFLICT(account_id, type) DO UPDATE SET pruned_seq = MAX(pruned_seq, "
          "excluded.pruned_seq)",
          account_id, type, seq);
    };
    for (const char* type : kTrackedTypes) {
      // Past their age, and the oldest beyond the count.
      std::int64_t through = 0;
      // MAX() over no rows still returns one row, holding NULL, hence the is_null test.
      if (auto r = db_.query_one(
              "SELECT MAX(updated_seq) FROM mail_changes WHERE account_id = ? AND type = ? AND "
              "destroyed = 1 AND destroyed_at < ?",
              account_id, type, cutoff);
          r && !r->is_null(0))
        through = r->int64(0);
      // The offset skips the newest tombstones that may stay and lands on the first one too many.
      // With a limit of 3 and tombstones at 10, 20, 30, 40 and 50 it finds 20, so 10 and 20 go.
      if (auto r = db_.query_one(
              "SELECT updated_seq FROM mail_changes WHERE account_id = ? AND type = ? AND "
              "destroyed = 1 ORDER BY updated_seq DESC LIMIT 1 OFFSET ?",
              account_id, type, kTombstoneMaxCount))
        through = std::max(through, r->int64(0));
      if (through == 0) continue;
      db_.execute(
          "DELETE FROM mail_changes WHERE account_id = ? AND type = ? AND destroyed = 1 AND "
          "updated_seq <= ?",
          account_id, type, through);
      // Recorded in the same transaction as the delete; otherwise an old state could be answered
      // without the destroyed ids just dropped.
      forget_through(type, through);
    }
    // Folder departures: a delegate's view of older states needs them.
    if (auto r = db_.query_one(
            "SELECT seq FROM mail_removals WHERE account_id = ? ORDER BY seq DESC LIMIT 1 OFFSET ?",
            account_id, kRemovalMaxCount)) {
      std::int64_t through = r->int64(0);
      db_.execute("DELETE FROM mail_removals WHERE account_id = ? AND seq <= ?", account_id,
                  through);
      // Email and Thread answers both read these departures, so both horizons have to move with
      // them.
      forget_through("Email", through);
      forget_through("Thread", through);
    }
    // Departures up to the Email horizon serve no Email state that is still accepted, so they go
    // too. Thread answers lose the same rows, which is why the Thread horizon is raised to match.
    if (auto r = db_.query_one(
            "SELECT pruned_seq FROM mail_type_state WHERE account_id = ? AND type = 'Email'",
            account_id)) {
      db_.execute("DELETE FROM mail_removals WHERE account_id = ? AND seq <= ?", account_id,
                  r->int64(0));
      forget_through("Thread", r->int64(0));
    }
  });
}

}  // namespace workspace::mail
