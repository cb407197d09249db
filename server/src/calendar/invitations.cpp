#include "calendar/invitations.h"

#include <strings.h>

#include <algorithm>
#include <ctime>

#include "app/app.h"
#include "calendar/recurrence.h"
#include "mime/build.h"

namespace workspace::calendar {

namespace {

bool same_address(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool is_own_address(const User& user, const std::string& address) {
  if (same_address(user.email, address)) return true;
  return std::any_of(user.aliases.begin(), user.aliases.end(),
                     [&](const std::string& alias) { return same_address(alias, address); });
}

// "2024-03-18 09:00 (Europe/Paris)", or the date alone for all-day events.
std::string when_text(std::int64_t ms, bool all_day, const std::string& zone_name) {
  icaltimezone* zone = zone_name.empty() ? nullptr : find_time_zone(zone_name);
  if (!zone) zone = icaltimezone_get_utc_timezone();
  time_t seconds = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  icaltimetype t = icaltime_from_timet_with_zone(seconds, 0, zone);
  char out[160];
  if (all_day) {
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", t.year, t.month, t.day);
    return out;
  }
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d (%s)", t.year, t.month, t.day, t.hour,
                t.minute, zone_name.empty() ? "UTC" : zone_name.c_str());
  return out;
}

std::string subject_of(const CalendarEvent& e, ItipMethod method,
                       const std::optional<ItipReply>& reply) {
  std::string title = e.summary.empty() ? "(no title)" : e.summary;
  switch (method) {
    case ItipMethod::request:
      return (e.sequence > 0 ? "Updated invitation: " : "Invitation: ") + title;
    case ItipMethod::cancel:
      return "Cancelled: " + title;
    case ItipMethod::reply:
      return (reply && reply->accepted ? "Accepted: " : "Declined: ") + title;
    case ItipMethod::publish:
      return title;
  }
  return title;
}

std::string body_of(const CalendarEvent& e, ItipMethod method, const std::string& organizer,
                    const std::optional<ItipReply>& reply) {
  std::string text;
  if (method == ItipMethod::reply && reply) {
    text +=
        reply->attendee + (reply->accepted ? " accepted" : " declined") + " your invitation.\n\n";
  } else if (method == ItipMethod::cancel) {
    text += "This event has been cancelled.\n\n";
  } else if (!organizer.empty()) {
    text += organizer + " invites you.\n\n";
  }
  text += e.summary.empty() ? "(no title)" : e.summary;
  text += "\nWhen: " + when_text(e.starts_at, e.all_day, e.time_zone);
  if (e.all_day) {
    text += " to " + when_text(e.ends_at - 86'400'000, true, e.time_zone);
  } else {
    text += " to " + when_text(e.ends_at, false, e.time_zone);
  }
  if (!e.recurrence.empty()) {
    if (auto parts = split_recurrence(e.recurrence)) text += "\nRepeats: " + parts->rule;
  }
  if (!e.location.empty()) text += "\nWhere: " + e.location;
  if (!e.description.empty() && method != ItipMethod::reply) text += "\n\n" + e.description;
  text += "\n";
  return text;
}

}  // namespace

std::vector<std::string> guests_other_than(const CalendarEvent& event, const User& owner) {
  std::vector<std::string> out;
  for (const auto& a : event.attendees)
    if (!is_own_address(owner, a)) out.push_back(a);
  return out;
}

std::string itip_message(const User& sender, const std::vector<std::string>& to,
                         const CalendarEvent& event, ItipMethod method,
                         const std::string& organizer, std::int64_t now_seconds,
                         const std::optional<ItipReply>& reply,
                         std::optional<std::int64_t> occurrence) {
  mime::OutgoingMessage message;
  message.from = {sender.name, sender.email};
  for (const auto& address : to) message.to.push_back({"", address});
  message.subject = subject_of(event, method, reply);
  message.date = now_seconds;
  mime::OutgoingPart body;
  body.type = "multipart/alternative";
  mime::OutgoingPart text;
  text.type = "text/plain";
  text.bytes = body_of(event, method, organizer, reply);
  mime::OutgoingPart calendar;
  calendar.type = "text/calendar";
  calendar.bytes = itip_text(event, method, organizer, now_seconds, reply, occurrence);
  calendar.type_params = {{"method", method_name(method)}};
  body.children = {std::move(text), std::move(calendar)};
  return mime::build_message(message, body);
}

void send_itip(App& app, const User& sender, const std::vector<std::string>& to,
               const CalendarEvent& event, ItipMethod method, const std::string& organizer,
               const std::optional<ItipReply>& reply, std::optional<std::int64_t> occurrence) {
  if (to.empty()) return;
  OutgoingMail mail{
      sender.email, to,
      itip_message(sender, to, event, method, organizer, app.now(), reply, occurrence)};
  app.send_mail(mail);
}

void invite_guests(App& app, const User& organizer, const std::optional<CalendarEvent>& before,
                   const CalendarEvent& after) {
  // Only the organiser invites: a copy accepted from someone else's
  // invitation never mails that event's guests.
  if (!after.organizer.empty() && !is_own_address(organizer, after.organizer)) return;
  std::vector<std::string> invited = guests_other_than(after, organizer);
  if (before) {
    std::vector<std::string> dropped;
    for (const auto& a : guests_other_than(*before, organizer)) {
      bool kept = std::any_of(invited.begin(), invited.end(),
                              [&](const std::string& b) { return same_address(a, b); });
      if (!kept) dropped.push_back(a);
    }
    send_itip(app, organizer, dropped, after, ItipMethod::cancel, organizer.email);
  }
  send_itip(app, organizer, invited, after, ItipMethod::request, organizer.email);
}

}  // namespace workspace::calendar
