// Notifications through libnotify (the freedesktop notification service).
#include "platform/notifier.h"

#include <libnotify/notify.h>

#include <map>

namespace corvane::platform {

namespace {

// The service reads the body as markup: received text must stay text.
std::string escaped(const std::string& text) {
  // The explicit length spares a second scan for the end. For example, "a<b & c" comes back as
  // "a&lt;b &amp; c". The result is a fresh allocation, so it is copied out and freed here.
  gchar* markup = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string out(markup);
  g_free(markup);
  return out;
}

}  // namespace

// Its address is the user data of each callback below, so it must stay put on the heap while a
// notification can still call back.
struct Notifier::Impl {
  std::function<void(const std::string&)> on_activated;
  // Shown notifications by tag; a reference each, dropped when closed.
  std::map<std::string, NotifyNotification*> shown;

  // The callback gets the notification but not its tag, so the tag is found by searching the map
  // for the pointer.
  static void on_action(NotifyNotification* notification, char*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    for (const auto& [tag, item] : self->shown) {
      if (item == notification) {
        self->on_activated(tag);
        break;
      }
    }
    notify_notification_close(notification, nullptr);
  }

  static void on_closed(NotifyNotification* notification, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Also called directly by show() when showing fails, so both ways out drop the map entry and
    // its reference together. A pointer not in the map is left alone.
    for (auto it = self->shown.begin(); it != self->shown.end(); ++it) {
      if (it->second == notification) {
        self->shown.erase(it);
        g_object_unref(notification);
        break;
      }
    }
  }
};

Notifier::Notifier(std::string application_name,
                   std::function<void(const std::string& tag)> on_activated)
    : impl_(std::make_unique<Impl>()) {
  impl_->on_activated = std::move(on_activated);
  if (!notify_is_initted()) notify_init(application_name.c_str());
}

Notifier::~Notifier() {
  for (auto& [tag, notification] : impl_->shown) {
    // Disconnect before the unref: if something else still holds the notification, a later
    // "closed" must not reach the freed Impl.
    g_signal_handlers_disconnect_by_data(notification, impl_.get());
    g_object_unref(notification);
  }
  if (notify_is_initted()) notify_uninit();
}

bool Notifier::show(const NotificationContent& content, std::string& error) {
  NotifyNotification* notification = nullptr;
  const std::string body = escaped(content.body);
  if (auto it = impl_->shown.find(content.tag); it != impl_->shown.end()) {
    notification = it->second;
    // A known tag reuses its object, so the action and the "closed" handler from the first show
    // stay attached and are not added twice.
    notify_notification_update(notification, content.title.c_str(), body.c_str(), nullptr);
  } else {
    notification = notify_notification_new(content.title.c_str(), body.c_str(), nullptr);
    notify_notification_add_action(notification, "default", "Open", &Impl::on_action, impl_.get(),
                                   nullptr);
    g_signal_connect(notification, "closed", G_CALLBACK(&Impl::on_closed), impl_.get());
    // The map takes over the reference that notify_notification_new returned.
    impl_->shown.emplace(content.tag, notification);
  }
  GError* failure = nullptr;
  if (!notify_notification_show(notification, &failure)) {
    error = std::string("cannot show a notification: ") +
            (failure != nullptr ? failure->message : "the notification service did not answer");
    if (failure != nullptr) g_error_free(failure);
    // This drops a reused notification too, so the next show() with this tag starts with a new
    // one.
    Impl::on_closed(notification, impl_.get());
    return false;
  }
  return true;
}

}  // namespace corvane::platform
