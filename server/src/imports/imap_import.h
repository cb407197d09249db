#pragma once

// Copies every folder of a remote IMAP account into a local account: the
// remote folders map onto ours (Inbox, Sent, Drafts, Junk, Trash, Archive by
// their special use or their usual names; others become folders of the same
// name), each message keeps its flags and its date. A message an earlier
// import of the same remote account brought in (known by folder,
// UIDVALIDITY and UID), or whose Message-ID the account already holds, is
// skipped.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "imports/imap_client.h"
#include "mail/mail_store.h"

namespace workspace::imports {

// The largest message copied; bigger ones are left out and counted apart.
inline constexpr std::int64_t kMaxImportedMessageBytes = 50LL * 1024 * 1024;
// How many messages are stored between two change notices.
inline constexpr std::int64_t kNotifyEvery = 25;

struct ImportCounts {
  std::int64_t total = 0;  // messages found to copy
  std::int64_t done = 0;   // of those, looked at so far
  std::int64_t imported = 0;
  std::int64_t skipped = 0;  // already here
  std::int64_t too_large = 0;
  std::string folder;  // the remote folder being copied
};

// The local role a remote folder stands for, if any.
std::optional<std::string> role_of(const RemoteFolder& folder);
// Folders that only show messages held elsewhere too (all mail, starred).
bool is_view_folder(const RemoteFolder& folder);

// The remote account an import reads, as its messages are remembered: the
// server name (any case) and the user name, whatever the port.
std::string source_of(const ImapTarget& target);

// Runs the whole import; `progress` is called after every message. A message
// larger than kMaxImportedMessageBytes, announced or as received, is left out
// and counted. Throws ImapError (cancelled or failed) with what was done so
// far kept.
ImportCounts import_account(mail::MailStore& store, const std::string& account_id,
                            const std::string& source, ImapClient& client, std::int64_t now,
                            const std::function<void(const ImportCounts&)>& progress);

// Forgets what the account's imports brought in (the account is going).
void forget_imports(mail::MailStore& store, const std::string& account_id);

}  // namespace workspace::imports
