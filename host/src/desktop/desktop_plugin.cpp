/*
 * Carries out the page's desktop commands. Each branch checks its arguments, hands the work to the
 * opener, the event queue or the notifier, and resolves the reply only once that step has
 * succeeded. Failures leave as a thrown CommandError.
 */
#include "desktop/desktop_plugin.h"

#include "desktop/outside_url.h"

namespace corvane::desktop {

using bridge::CommandError;

DesktopPlugin::DesktopPlugin(Opener opener, DesktopEvents& events, platform::Notifier* notifier,
                             bridge::ChannelSink channels)
    : opener_(std::move(opener)),
      events_(events),
      notifier_(notifier),
      channels_(std::move(channels)) {}

void DesktopPlugin::handle(std::string_view command, const bridge::Invocation& call,
                           bridge::Responder reply) {
  if (command == "open_outside") {
    std::string why;
    const auto url = outside_url(call.string_arg("url"), &why);
    if (!url) throw CommandError(call.command + ": " + why);
    std::string error;
    if (!opener_(*url, error)) throw CommandError(call.command + ": " + error);
    reply.resolve();
  } else if (command == "listen") {
    const auto* value = call.find("channel");
    // A missing argument and a value that from_arg turns down both end as nullopt, so one check
    // covers them.
    auto channel = value ? bridge::Channel::from_arg(*value, channels_) : std::nullopt;
    if (!channel) throw CommandError(call.command + ": argument 'channel' must be a channel");
    events_.listen(std::move(*channel));
    reply.resolve();
  } else if (command == "notify") {
    platform::NotificationContent content{
        notification_text(call.string_arg("title"), kMaxNotificationTitle),
        notification_text(call.string_arg("body"), kMaxNotificationBody),
        notification_text(call.string_arg("tag"), kMaxNotificationTag)};
    // Tested after cleaning, so a title made only of removed control characters counts as empty.
    if (content.title.empty()) throw CommandError(call.command + ": the title is empty");
    if (notifier_ == nullptr) throw CommandError(call.command + ": notifications are unavailable");
    std::string error;
    if (!notifier_->show(content, error)) throw CommandError(call.command + ": " + error);
    reply.resolve();
  } else {
    throw CommandError("command " + call.command + " is not available");
  }
}

std::string notification_text(const std::string& text, std::size_t limit) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n') || byte == 0x7f) continue;
    out += c;
  }
  if (out.size() > limit) {
    // Longer than the limit means out[cut] exists. With limit 5, "abcdé" has 6 bytes and out[5] is
    // the second byte of "é", so cut moves back to 4 and "abcd" remains.
    std::size_t cut = limit;
    // Back up to the start of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

}  // namespace corvane::desktop
