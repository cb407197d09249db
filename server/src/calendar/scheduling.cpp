// Scheduling messages that arrive by mail act on the recipient's calendar
// without a click: a cancellation from the organiser of a copy removes it
// (or one occurrence), an update from that organiser refreshes it, and a
// guest's answer is noted on the event the recipient organises. Nothing
// happens unless the message is known to come from its sender: mail from
// another local account, or outside mail whose verdict, from a receiving
// server we trust, passed DMARC.

#include <strings.h>

#include <algorithm>
#include <iostream>

#include "app/app.h"
#include "calendar/calendar_limits.h"
#include "calendar/endpoints.h"
#include "calendar/itip.h"
#include "calendar/recurrence.h"
#include "mail/service.h"
#include "store/users.h"

namespace workspace::calendar {

namespace {

bool same_address(const std::string& a, const std::string& b) {
  return !a.empty() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The address the message genuinely comes from, or "" when that is not known.
std::string genuine_sender(App& app, const std::string& mail_from, const std::string& email_id,
                           const mime::ParsedMessage& message) {
  if (message.from.size() != 1 || !same_address(message.from[0].email, mail_from)) return "";
  std::string domain = domain_of(mail_from);
  if (!domain.empty() && app.users().is_local_domain(domain)) return mail_from;
  auto email = mail::service(app).store().email(email_id);
  if (!email || !email->authentication.is_object()) return "";
  const Json& dmarc = email->authentication["dmarc"];
  return dmarc.is_string() && dmarc.get<std::string>() == "pass" ? mail_from : "";
}

// The iCalendar text of the message's first text/calendar part, if any.
std::optional<std::string> calendar_part(App& app, const std::string& email_id,
                                         const mime::ParsedMessage& message) {
  auto part = std::find_if(message.parts.begin(), message.parts.end(), [](const auto& p) {
    return p.type == "text/calendar" && p.size <= limits::kMaxCalendarTextLength;
  });
  if (part == message.parts.end()) return std::nullopt;
  auto raw = mail::service(app).store().raw(email_id);
  if (!raw) return std::nullopt;
  auto content = mime::extract_part(*raw, part->part_id);
  if (!content) return std::nullopt;
  return content->bytes;
}

void take_cancel(App& app, const User& user, const std::string& sender,
                 const ReceivedCalendar& calendar) {
  auto& store = event_store(app);
  for (const CalendarEvent& cancelled : calendar.events) {
    auto copy = store.by_uid(user.id, cancelled.uid);
    if (copy && same_address(copy->organizer, sender)) store.remove(user.id, copy->id);
  }
  for (const ReceivedOccurrence& one : calendar.occurrences) {
    auto copy = store.by_uid(user.id, one.uid);
    if (!copy || !same_address(copy->organizer, sender) || copy->recurrence.empty()) continue;
    std::string recurrence =
        with_exception(copy->recurrence, one.change.recurrence_id, copy->all_day, copy->time_zone);
    if (recurrence.size() > limits::kMaxRecurrenceLength) continue;
    copy->recurrence = recurrence;
    std::erase_if(copy->changes, [&](const OccurrenceChange& c) {
      return c.recurrence_id == one.change.recurrence_id;
    });
    store.replace(user.id, *copy, app.now());
  }
}

// An organiser's newer invitation replaces a copy the user already keeps;
// a new invitation waits for the user's answer.
void take_request(App& app, const User& user, const std::string& sender,
                  const ReceivedCalendar& calendar) {
  auto& store = event_store(app);
  for (const CalendarEvent& update : calendar.events) {
    auto copy = store.by_uid(user.id, update.uid);
    if (!copy || !same_address(copy->organizer, sender) || update.sequence < copy->sequence)
      continue;
    keep_received(app, user, update);
  }
  for (const ReceivedOccurrence& one : calendar.occurrences) {
    auto copy = store.by_uid(user.id, one.uid);
    if (!copy || !same_address(copy->organizer, sender) || copy->recurrence.empty() ||
        one.sequence < copy->sequence)
      continue;
    auto same = std::find_if(copy->changes.begin(), copy->changes.end(), [&](const auto& c) {
      return c.recurrence_id == one.change.recurrence_id;
    });
    if (same != copy->changes.end())
      *same = one.change;
    else if (copy->changes.size() < limits::kMaxChangedOccurrences)
      copy->changes.push_back(one.change);
    copy->sequence = one.sequence;
    store.replace(user.id, *copy, app.now());
  }
}

// A guest answers for themselves only, about an event the user organises
// and invited them to.
void take_reply(App& app, const User& user, const std::string& sender,
                const ReceivedCalendar& calendar) {
  auto& store = event_store(app);
  for (const ReceivedAnswer& answer : calendar.answers) {
    if (!same_address(answer.attendee, sender)) continue;
    auto event = store.by_uid(user.id, answer.uid);
    if (!event || !organised_by(*event, user)) continue;
    bool invited = std::any_of(event->attendees.begin(), event->attendees.end(),
                               [&](const std::string& a) { return same_address(a, sender); });
    if (!invited) continue;
    std::string status = lower(answer.status);
    if (status != "accepted" && status != "declined" && status != "tentative") continue;
    event->replies[lower(sender)] = status;
    store.replace(user.id, *event, app.now());
  }
}

}  // namespace

void take_scheduling_message(App& app, const User& recipient, const std::string& mail_from,
                             const std::string& email_id, const mime::ParsedMessage& message) {
  auto text = calendar_part(app, email_id, message);
  if (!text) return;
  std::string sender = genuine_sender(app, mail_from, email_id, message);
  if (sender.empty() || same_address(sender, recipient.email)) return;
  ReceivedCalendar calendar;
  try {
    calendar = read_calendar(*text, "");
  } catch (const InvalidEvent&) {
    return;  // the message stays in the mailbox as it is
  }
  try {
    if (calendar.method == "CANCEL")
      take_cancel(app, recipient, sender, calendar);
    else if (calendar.method == "REQUEST")
      take_request(app, recipient, sender, calendar);
    else if (calendar.method == "REPLY")
      take_reply(app, recipient, sender, calendar);
  } catch (const std::exception& e) {
    // Delivery has already succeeded; the calendar keeps its last state.
    std::cerr << "workspace-server: calendar message not applied: " << e.what() << "\n";
  }
}

}  // namespace workspace::calendar
