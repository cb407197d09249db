#pragma once

// The out-of-office reply (RFC 3834): while a user is away, each sender of a
// message delivered to them gets one automatic answer per period of absence
// and per interval (limits.h), unless the message must not be answered.

#include <cstdint>
#include <optional>
#include <string>

#include "mime/message.h"
#include "settings/settings_store.h"
#include "store/users.h"

namespace workspace::settings {

// The address to answer, or nothing when the message must not be answered:
// a null or no-reply sender, the user themself, automatic or list mail, mail
// that names the user in neither To nor Cc (Bcc or a list), or mail that was
// filed as junk or into the trash (`filed_role`).
std::optional<std::string> auto_reply_recipient(const User& user, const std::string& mail_from,
                                                const mime::ParsedMessage& message,
                                                const std::string& filed_role);

// The reply as RFC 5322 bytes, dated `now` (Unix seconds).
std::string build_auto_reply(const User& user, const OutOfOffice& reply,
                             const mime::ParsedMessage& original, const std::string& to,
                             std::int64_t now);

// True for addresses that never read answers (noreply@, mailer-daemon@, ...).
bool is_no_reply_address(const std::string& address);

}  // namespace workspace::settings
