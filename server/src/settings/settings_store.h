#pragma once

// Each user's mail settings (signature, out-of-office reply) and each
// tenant's organisation footer.

#include <cstdint>
#include <string>

#include "store/database.h"

namespace workspace::settings {

struct OutOfOffice {
  bool enabled = false;
  std::string subject;
  std::string message;
  // Counts the times the reply was turned on: senders answered in an earlier
  // period are answered again.
  std::int64_t period = 0;
};

struct MailSettings {
  std::string signature;  // cleaned HTML
  OutOfOffice out_of_office;
  // The language of the mail the server writes for the user ("en" or "fr");
  // empty until chosen, which reads as English.
  std::string language;
};

MailSettings load(Database& db, const std::string& user_id);
void save_signature(Database& db, const std::string& user_id, const std::string& html);
// Stores the reply; turning it on from off starts a new period.
void save_out_of_office(Database& db, const std::string& user_id, bool enabled,
                        const std::string& subject, const std::string& message);

// `language` is "en" or "fr" (checked by the caller).
void save_language(Database& db, const std::string& user_id, const std::string& language);

std::string org_footer(Database& db, const std::string& tenant_id);
void save_org_footer(Database& db, const std::string& tenant_id, const std::string& html);

// Claims the right to answer `sender` automatically for the user now: true
// (and recorded) when no reply went to that sender in this period within the
// last interval. Safe against concurrent deliveries.
bool claim_auto_reply(Database& db, const std::string& user_id, const std::string& sender,
                      std::int64_t period, std::int64_t now);

// Forgets everything stored for the user (account deletion).
void forget_user(Database& db, const std::string& user_id);

}  // namespace workspace::settings
