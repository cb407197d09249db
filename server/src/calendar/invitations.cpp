/*
 * Writes the mails that tell people about an event and hands them to delivery. invite_guests
 * compares two versions of an event to find who was dropped and who is invited, and calls
 * send_itip for each group. send_itip picks the sender's language and has itip_message build the
 * mail, which pairs the readable text of body_of with the calendar text of itip_text. Both parts
 * get the same event, method, reply and occurrence, so a new argument that changes one has to
 * reach the other.
 */
#include "calendar/invitations.h"

#include <strings.h>

#include <algorithm>

#include "app/app.h"
#include "calendar/recurrence.h"
#include "delivery/outgoing.h"
#include "mime/build.h"
#include "settings/settings_store.h"

namespace workspace::calendar {

namespace {

bool same_address(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Aliases count as the user, so an owner listed under an alias is not mailed as a guest and is
// still recognised as organiser. Letter case is ignored.
bool is_own_address(const User& user, const std::string& address) {
  if (same_address(user.email, address)) return true;
  return std::any_of(user.aliases.begin(), user.aliases.end(),
                     [&](const std::string& alias) { return same_address(alias, address); });
}

std::string subject_of(const CalendarEvent& e, ItipMethod method,
                       const std::optional<ItipReply>& reply, const MailTexts& t) {
  std::string title = e.summary.empty() ? t.no_title : e.summary;
  switch (method) {
    case ItipMethod::request:
      // Sequence 0 reads as a first invitation and anything higher as an update.
      return (e.sequence > 0 ? t.updated_invitation : t.invitation) + title;
    case ItipMethod::cancel:
      return t.cancelled + title;
    case ItipMethod::reply:
      return (reply && reply->accepted ? t.accepted : t.declined) + title;
    case ItipMethod::publish:
      return title;
  }
  // Reached just for a value outside the enum, since each method returns in the switch.
  return title;
}

// The text for people: who and what, when on the event's own clock, how it
// repeats, where. For one occurrence, that occurrence's time alone.
std::string body_of(const CalendarEvent& e, ItipMethod method, const std::string& organizer,
                    const std::optional<ItipReply>& reply, std::optional<std::int64_t> occurrence,
                    Language language) {
  const MailTexts& t = texts(language);
  std::string text;
  if (method == ItipMethod::reply && reply) {
    text += filled(reply->accepted ? t.accepted_yours : t.declined_yours, reply->attendee);
  } else if (method == ItipMethod::cancel) {
    text += occurrence ? t.occurrence_cancelled : t.event_cancelled;
  } else if (!organizer.empty()) {
    text += filled(t.invites_you, organizer);
  }
  // Without an opening sentence the text starts directly with the title, with no blank lines
  // before it.
  if (!text.empty()) text += "\n\n";
  std::int64_t starts_at = e.starts_at;
  std::int64_t ends_at = e.ends_at;
  std::string summary = e.summary;
  std::string location = e.location;
  if (occurrence) {
    starts_at = *occurrence;
    // An occurrence without a change lasts as long as the first one: a series first held from 1000
    // to 4600 gives an occurrence at 9000 the end 12600.
    ends_at = *occurrence + (e.ends_at - e.starts_at);
    for (const auto& c : e.changes) {
      // Changes are matched by the start the rule gives, so `occurrence` must be that start even
      // when the occurrence has since been moved.
      if (c.recurrence_id != *occurrence) continue;
      starts_at = c.starts_at;
      ends_at = c.ends_at;
      summary = c.summary;
      location = c.location;
    }
  }
  text += summary.empty() ? t.no_title : summary;
  text += std::string("\n") + t.when +
          when_in_words(starts_at, ends_at, e.all_day, e.time_zone, language);
  if (!occurrence && !e.recurrence.empty()) {
    std::string repeats = repetition_in_words(e.recurrence, language, e.time_zone);
    // A rule that yields no words is left out rather than shown as an empty line.
    if (!repeats.empty()) text += std::string("\n") + t.repeats + repeats;
  }
  if (!location.empty()) text += std::string("\n") + t.where + location;
  // vevent_of leaves the description out of replies as well.
  if (!e.description.empty() && method != ItipMethod::reply) text += "\n\n" + e.description;
  text += "\n";
  return text;
}

// The file name the calendar part is attached under.
const char* file_name(ItipMethod method) {
  switch (method) {
    case ItipMethod::cancel:
      return "cancel.ics";
    case ItipMethod::reply:
      return "reply.ics";
    default:
      return "invite.ics";
  }
}

}  // namespace

// Keeps the order and spelling of the guest list, including any address listed twice.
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
                         std::optional<std::int64_t> occurrence, Language language) {
  mime::OutgoingMessage message;
  message.from = {sender.name, sender.email};
  for (const auto& address : to) message.to.push_back({"", address});
  message.subject = subject_of(event, method, reply, texts(language));
  // The same clock value becomes the Date of the mail and the DTSTAMP of the calendar part.
  message.date = now_seconds;
  mime::OutgoingPart body;
  body.type = "multipart/alternative";
  mime::OutgoingPart text;
  text.type = "text/plain";
  text.bytes = body_of(event, method, organizer, reply, occurrence, language);
  text.language = {language == Language::fr ? "fr" : "en"};
  mime::OutgoingPart calendar;
  calendar.type = "text/calendar";
  calendar.bytes = itip_text(event, method, organizer, now_seconds, reply, occurrence);
  // iMIP wants this parameter to equal the METHOD inside the calendar text; both are derived from
  // `method`.
  calendar.type_params = {{"method", method_name(method)}};
  calendar.name = file_name(method);
  // In multipart/alternative the last part a reader understands is the preferred one, so the
  // calendar part must follow the plain text.
  body.children = {std::move(text), std::move(calendar)};
  return mime::build_message(message, body);
}

void send_itip(App& app, const User& sender, const std::vector<std::string>& to,
               const CalendarEvent& event, ItipMethod method, const std::string& organizer,
               const std::optional<ItipReply>& reply, std::optional<std::int64_t> occurrence) {
  // invite_guests passes its lists on unchecked and relies on this return when nobody was dropped
  // or invited.
  if (to.empty()) return;
  Language language = language_of(settings::load(app.db(), sender.id).language);
  auto origin = method == ItipMethod::reply ? delivery::Origin::invitation_answer
                                            : delivery::Origin::invitation;
  // One message goes to the whole list, so the recipients see each other in its To line.
  delivery::send_outgoing(app, {origin, sender.email, to,
                                itip_message(sender, to, event, method, organizer, app.now(), reply,
                                             occurrence, language)});
}

void invite_guests(App& app, const User& organizer, const std::optional<CalendarEvent>& before,
                   const CalendarEvent& after) {
  // Only the organiser invites: a copy kept from someone else's invitation
  // or file never mails that event's guests.
  if (after.received || (!after.organizer.empty() && !is_own_address(organizer, after.organizer)))
    return;
  std::vector<std::string> invited = guests_other_than(after, organizer);
  if (before) {
    std::vector<std::string> dropped;
    // With guests A and B before and b and C after, A alone is dropped: b matches B despite the
    // case. b and C then get the request.
    for (const auto& a : guests_other_than(*before, organizer)) {
      bool kept = std::any_of(invited.begin(), invited.end(),
                              [&](const std::string& b) { return same_address(a, b); });
      if (!kept) dropped.push_back(a);
    }
    // Built from `after`, so the cancellation carries the new version's sequence number.
    send_itip(app, organizer, dropped, after, ItipMethod::cancel, organizer.email);
  }
  // Goes to everyone invited now, whether or not anything changed for them; deciding if a change
  // is worth a mail is left to the caller.
  send_itip(app, organizer, invited, after, ItipMethod::request, organizer.email);
}

}  // namespace workspace::calendar
