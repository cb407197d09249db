#pragma once

// Copies every folder of a remote IMAP account into a local account: the
// remote folders map onto ours (Inbox, Sent, Drafts, Junk, Trash, Archive by
// their special use or their usual names; others become folders of the same
// name), each message keeps its flags and its date, and a message whose
// Message-ID the account already holds is skipped.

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

// Runs the whole import; `progress` is called after every message. Throws
// ImapError (cancelled or failed) with what was done so far kept.
ImportCounts import_account(mail::MailStore& store, const std::string& account_id,
                            ImapClient& client, std::int64_t now,
                            const std::function<void(const ImportCounts&)>& progress);

}  // namespace workspace::imports
