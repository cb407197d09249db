#pragma once

#include <functional>
#include <memory>
#include <string>

// Desktop notifications of the platform's notification service.
namespace corvane::platform {

struct NotificationContent {
  std::string title;  // plain text
  std::string body;   // plain text, never markup
  // Notifications with the same tag replace each other (a group).
  std::string tag;
};

class Notifier {
 public:
  // `on_activated` runs on the main thread with the tag of a notification
  // the user clicked.
  Notifier(std::string application_name, std::function<void(const std::string& tag)> on_activated);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Main thread. Shows (or replaces) a notification; false with `error` set
  // when the platform's notification service cannot be reached.
  bool show(const NotificationContent& content, std::string& error);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::platform
