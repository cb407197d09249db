#pragma once

// The mail store: mailboxes, messages, threads, blobs, categories and mailbox
// shares of every account, over the shared SQLite database. Every change goes
// through here so that states move forward and the change stream hears of it.
//
// Ids are short, global and URL-safe: mailboxes "b<n>", e-mails "m<n>",
// threads "t<n>", categories "c<n>", uploaded blobs "u<n>", the raw message
// of an e-mail "r<n>" and one part of it "p<n>-<partId>".

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mail/query.h"
#include "mime/message.h"
#include "store/database.h"

namespace workspace::mail {

using Json = nlohmann::json;

// The eight mailbox roles every account has, in folder-pane order.
extern const std::vector<std::pair<std::string, std::string>> kRoleMailboxes;  // role, name

struct Mailbox {
  std::string id;
  std::string account_id;
  std::string name;
  std::optional<std::string> role;
  std::optional<std::string> parent_id;
  std::int64_t sort_order = 0;
  std::optional<std::string> color;
  std::int64_t total = 0;   // e-mails
  std::int64_t unread = 0;  // e-mails without $seen
  std::int64_t total_threads = 0;
  std::int64_t unread_threads = 0;  // threads with an unread e-mail in this folder
};

struct Category {
  std::string id;
  std::string name;
  std::optional<std::string> color;
  std::string keyword() const { return "$category_" + id; }
};

// A grant of one owner's mailbox to a delegate.
struct Share {
  std::string owner_id;
  std::string delegate_id;
  bool can_write = false;
  std::string send_mode = "none";    // "none", "as", "on_behalf"
  std::vector<std::string> folders;  // owner mailbox ids; empty = the whole mailbox
};

// What one user may do in one account.
struct Access {
  bool own = false;
  bool read = false;
  bool write = false;
  bool send = false;
  std::string send_mode = "none";
  std::vector<std::string> folders;  // empty = every mailbox
  bool sees_mailbox(const std::string& mailbox_id) const;
};

// The stored summary of one message (everything but the body structure).
struct EmailRow {
  std::string id;
  std::string account_id;
  std::string thread_id;
  std::int64_t received_at = 0;
  std::int64_t size = 0;
  std::string subject;
  Json addresses;    // {"from": [...], "to": ..., "cc", "bcc", "replyTo", "sender"}
  Json message_ids;  // {"messageId": [...], "inReplyTo": [...], "references": [...]}
  std::optional<std::int64_t> sent_at;
  std::string preview;
  bool has_attachment = false;
  Json authentication;    // null or {spf, dkim, dmarc}
  Json list_unsubscribe;  // null or {oneClick, mailto, http}
  std::optional<std::int64_t> flag_due;
  std::set<std::string> keywords;
  std::vector<std::string> mailbox_ids;
};

struct NewEmail {
  std::string raw;
  std::vector<std::string> mailbox_ids;
  std::set<std::string> keywords;
  std::int64_t received_at = 0;
  // Sender verdict; when missing the message's Authentication-Results is used.
  std::optional<mime::AuthResults> authentication;
};

struct EmailQuery {
  std::optional<std::string> in_mailbox;
  std::vector<std::string> has_keyword;
  std::vector<std::string> not_keyword;
  std::optional<std::string> text;
  bool ascending = false;
  std::int64_t position = 0;
  std::int64_t limit = 256;
  bool want_total = false;
  std::vector<std::string> folders;  // non-empty: only messages in these mailboxes
};

struct QueryResult {
  std::vector<std::string> ids;
  std::int64_t total = -1;
};

// The data types whose changes are tracked, and the number of remembered
// tombstones and folder departures after which older states are forgotten.
inline constexpr const char* kTrackedTypes[] = {"Mailbox", "Email",           "Thread",
                                                "Category", "EmailSubmission", "Contact"};
inline constexpr std::int64_t kTombstoneMaxAgeSeconds = 30 * 24 * 3600;
inline constexpr std::int64_t kTombstoneMaxCount = 10000;  // per account and type
inline constexpr std::int64_t kRemovalMaxCount = 50000;    // per account
inline constexpr std::int64_t kPruneIntervalSeconds = 60;  // per account

// What changed in one data type since a state (RFC 8620 /changes).
struct ChangeSet {
  std::string old_state;
  std::string new_state;
  bool has_more = false;
  std::vector<std::string> created, updated, destroyed;
  bool counts_only = false;  // Mailbox: of the updated folders only counters moved
};

struct BlobData {
  std::string type;
  std::string name;
  std::string bytes;
};

class MailStore {
 public:
  // on_change(account, types) runs after every committed change;
  // on_delegation(delegate, owner) after a share is created, changed or removed.
  using ChangeFn = std::function<void(const std::string&, const std::vector<std::string>&)>;
  using DelegationFn = std::function<void(const std::string&, const std::string&)>;
  MailStore(Database& db, ChangeFn on_change, DelegationFn on_delegation);
  ~MailStore();
  MailStore(const MailStore&) = delete;
  MailStore& operator=(const MailStore&) = delete;

  Database& db() { return db_; }
  // Whole results of recent deep queries (see run_query).
  QueryCache& query_cache() { return query_cache_; }

  // ---- accounts and states
  void ensure_account(const std::string& account_id);  // creates the role mailboxes
  // Creates the account's search table when it is missing.
  void ensure_text_table(const std::string& account_id);
  // Moves a search index shared by all accounts (older databases) into the
  // accounts' own tables; runs when the store opens.
  void split_search_index();
  void drop_account(const std::string& account_id);  // removes all mail data
  // The account's overall state (any tracked change moves it).
  std::string state(const std::string& account_id);
  // The state of one data type ("Email", "Mailbox", ...); moves only when an
  // object of that type changes.
  std::string type_state(const std::string& account_id, const std::string& type);
  // The state as `access` sees it: a folder-limited grant adds a mark of its
  // folders, so a state from before the grant changed is not taken for now.
  std::string view_state(const std::string& account_id, const std::string& type,
                         const Access& access);
  // Tells the change stream about committed changes (the records themselves
  // are written by the database as the rows change).
  void changed(const std::string& account_id, const std::vector<std::string>& types);
  // Changes of `type` since `since`, as `access` may see them; nothing when
  // that state is unknown or forgotten (cannotCalculateChanges).
  std::optional<ChangeSet> changes(const std::string& account_id, const std::string& type,
                                   const std::string& since, std::int64_t max_changes,
                                   const Access& access);
  // Forgets tombstones past their age or count (runs on its own now and then).
  void prune_changes(const std::string& account_id);
  // The clock used for tombstone ages (the App's, so tests can move it).
  void set_clock(std::function<std::int64_t()> now) { now_ = std::move(now); }

  // ---- mailboxes
  std::vector<Mailbox> mailboxes(const std::string& account_id);
  std::optional<Mailbox> mailbox(const std::string& mailbox_id);
  std::optional<std::string> mailbox_by_role(const std::string& account_id,
                                             const std::string& role);
  std::string create_mailbox(const std::string& account_id, const std::string& name,
                             const std::optional<std::string>& parent_id,
                             const std::optional<std::string>& role = std::nullopt,
                             const std::optional<std::string>& color = std::nullopt);
  void rename_mailbox(const std::string& mailbox_id, const std::string& name);
  void set_mailbox_parent(const std::string& mailbox_id, const std::optional<std::string>& parent);
  void set_mailbox_color(const std::string& mailbox_id, const std::optional<std::string>& color);
  void set_mailbox_sort_order(const std::string& mailbox_id, std::int64_t order);
  // Deletes a folder. Messages held only there move to the inbox; children
  // move to the folder's parent.
  void destroy_mailbox(const std::string& mailbox_id);

  // ---- e-mails
  std::string add_email(const std::string& account_id, const NewEmail& email);
  std::optional<std::string> email_account(const std::string& email_id);
  std::optional<EmailRow> email(const std::string& email_id);
  std::vector<EmailRow> emails(const std::vector<std::string>& email_ids);
  std::optional<std::string> raw(const std::string& email_id);
  void set_keywords(const std::string& email_id, const std::set<std::string>& keywords);
  void set_mailboxes(const std::string& email_id, const std::set<std::string>& mailbox_ids);
  void set_flag_due(const std::string& email_id, std::optional<std::int64_t> due);
  void destroy_email(const std::string& email_id);
  QueryResult query(const std::string& account_id, const EmailQuery& q);
  // The e-mails of a thread, oldest first.
  std::vector<std::string> thread_emails(const std::string& thread_id);
  std::optional<std::string> thread_account(const std::string& thread_id);

  // ---- blobs
  std::string put_blob(const std::string& account_id, const std::string& type,
                       const std::string& bytes);
  // The same for an upload waiting in a file: its bytes go into the database
  // a piece at a time, never all in memory.
  std::string put_blob_file(const std::string& account_id, const std::string& type,
                            const std::filesystem::path& file, std::uint64_t size);
  // Finds a blob of the account (uploaded, raw message or message part).
  std::optional<BlobData> blob(const std::string& account_id, const std::string& blob_id);
  // The e-mail a raw or part blob id belongs to, when it is one.
  static std::optional<std::string> blob_email(const std::string& blob_id);

  // ---- categories
  std::vector<Category> categories(const std::string& account_id);
  std::optional<Category> category(const std::string& account_id, const std::string& id);
  Category create_category(const std::string& account_id, const std::string& name,
                           const std::optional<std::string>& color);
  void update_category(const std::string& id, const std::string& name,
                       const std::optional<std::string>& color);
  // Deletes the category and takes its keyword off every message.
  void destroy_category(const std::string& account_id, const std::string& id);

  // ---- shares
  std::vector<Share> shares_of_owner(const std::string& owner_id);
  std::vector<Share> shares_for_delegate(const std::string& delegate_id);
  void set_share(const Share& share);  // replaces the grant
  bool remove_share(const std::string& owner_id, const std::string& delegate_id);
  // Removes every grant given by or to the user (account deletion).
  void remove_shares_of(const std::string& user_id);
  Access access(const std::string& user_id, const std::string& account_id);
  // The owner and every delegate of the account.
  std::vector<std::string> viewers(const std::string& account_id);

 private:
  void index_keywords(std::int64_t email, const std::string& account, std::int64_t received,
                      const std::set<std::string>& keywords);
  // The thread of a new message: the thread of any id it names or is named
  // by; threads it joins together are merged into the oldest.
  std::int64_t assign_thread(const std::string& account_id, const std::vector<std::string>& refs);
  void prune_if_due(const std::string& account_id);
  Database& db_;
  std::mutex text_tables_mutex_;
  std::set<std::string> text_tables_;  // accounts whose search table exists
  QueryCache query_cache_;
  std::function<std::int64_t()> now_;
  std::mutex prune_mutex_;
  std::map<std::string, std::int64_t> last_prune_;
  ChangeFn on_change_;
  DelegationFn on_delegation_;
};

// "m12" -> 12 for the given prefix; nothing when the id has another shape.
std::optional<std::int64_t> parse_id(const std::string& id, char prefix);
// Lower-cased keyword, or nothing when it is not a valid JMAP keyword.
std::optional<std::string> normalize_keyword(const std::string& keyword);
// RFC 3339 UTC text ("2024-09-03T09:12:00Z") and back.
std::string utc_date(std::int64_t unix_seconds);
std::optional<std::int64_t> parse_utc_date(const std::string& text);
// The subject without reply and forward markers, lower-cased, for sorting.
std::string base_subject(const std::string& subject);

}  // namespace workspace::mail
