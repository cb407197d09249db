/*
 * Builds numbered messages with the MIME builder and stores them through add_email, all in one
 * transaction so that a large count does not pay for a commit per message. Content, senders and
 * flags derive from the index, which makes runs with the same arguments repeatable.
 */
#include "mail/bulk.h"

#include "mime/build.h"

namespace workspace::mail {

std::int64_t generate_bulk(MailStore& store, const std::string& account_id,
                           const std::string& mailbox_id, std::int64_t count, std::int64_t now) {
  static const char* words[] = {"report",  "meeting", "invoice", "travel", "budget",
                                "release", "review",  "lunch",   "design", "contract"};
  std::int64_t added = 0;
  store.db().transaction([&] {
    for (std::int64_t i = 0; i < count; ++i) {
      mime::OutgoingMessage m;
      std::string w = words[i % 10];
      m.from = {"Sender " + std::to_string(i % 97),
                "sender" + std::to_string(i % 97) + "@bulk.example"};
      m.to = {{"", "inbox@bulk.example"}};
      m.subject = "About the " + w + " #" + std::to_string(i);
      m.text = "Message " + std::to_string(i) + " about the " + w + ". " + std::string(200, 'x');
      m.date = now - (count - i) * 60;
      // Made from index and account alone, so filling the same account twice repeats the message
      // ids.
      m.message_id = "bulk" + std::to_string(i) + "." + account_id + "@bulk.example";
      NewEmail e;
      e.raw = mime::build_message(m);
      e.mailbox_ids = {mailbox_id};
      // Messages 0, 3, 6 and so on stay unread, one in three; the flag goes to 0, 17, 34 and so
      // on.
      if (i % 3) e.keywords.insert("$seen");
      if (i % 17 == 0) e.keywords.insert("$flagged");
      e.received_at = m.date;
      store.add_email(account_id, e);
      ++added;
    }
  });
  return added;
}

}  // namespace workspace::mail
