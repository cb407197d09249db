#pragma once

// The application context handed to every module, and the registry through
// which modules add their endpoints, start-up work and hooks without touching
// main.cpp.

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "app/router.h"
#include "base/options.h"
#include "push/change_hub.h"
#include "store/database.h"
#include "store/users.h"
#include "util/clock.h"
#include "util/secret_box.h"

namespace workspace {

class App {
 public:
  App(ServerOptions options, std::shared_ptr<Clock> clock);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const ServerOptions& options() const { return options_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  Database& db() { return *db_; }
  Users& users() { return users_; }
  const Clock& clock() const { return *clock_; }
  Clock& mutable_clock() { return *clock_; }
  std::int64_t now() const { return clock_->now_seconds(); }

  // Base URL handed to clients (no trailing slash): --public-url when given,
  // else built from the request's Host header and the connection's scheme.
  std::string public_base_url(const httplib::Request& req) const;

  // ---- user lifecycle (runs the hooks below)
  User create_user(const std::string& tenant_id, const std::string& email, const std::string& name,
                   const std::string& password, bool is_admin,
                   const std::string& recovery_email = "");
  void delete_user(const std::string& user_id);

  // ---- hooks filled in by modules during install()
  struct Hooks {
    // After a user row exists (create the mailboxes of the account, ...).
    std::vector<std::function<void(App&, const User&)>> user_created;
    // Before the user row is removed (drop mail, grants, ...).
    std::vector<std::function<void(App&, const User&)>> user_deleting;
    // Called when every refresh token of a user is revoked (password reset).
    std::vector<std::function<void(App&, const std::string& user_id)>> sessions_revoked;
  };
  Hooks& hooks() { return hooks_; }

  // A per-data-folder secret (generated on first use, stored in the database,
  // never logged). Use for signing keys and the like.
  std::string secret(const std::string& name, std::size_t bytes = 32);
  // Encryption at rest for secrets that must be read back (API keys, ...).
  const SecretBox& secret_box() const { return *box_; }

  // The change streams of every signed-in client.
  push::ChangeHub& change_hub() { return *hub_; }
  std::shared_ptr<push::ChangeHub> shared_change_hub() { return hub_; }

  // The long-lived services of this App (one per type): made by `make` on
  // first use, destroyed with the App in reverse order of creation, or earlier
  // by drop_service (server stop).
  //   auto& snoozer = app.service<Snoozer>([&] { return std::make_shared<Snoozer>(app); });
  template <class T, class Make>
  T& service(Make&& make) {
    std::lock_guard lock(services_mutex_);
    for (auto& [type, object] : services_)
      if (type == std::type_index(typeid(T))) return *std::static_pointer_cast<T>(object);
    std::shared_ptr<T> made = make();
    services_.emplace_back(std::type_index(typeid(T)), made);
    return *made;
  }
  template <class T>
  std::shared_ptr<T> find_service() {
    std::lock_guard lock(services_mutex_);
    for (auto& [type, object] : services_)
      if (type == std::type_index(typeid(T))) return std::static_pointer_cast<T>(object);
    return nullptr;
  }
  // Removes the service; it is destroyed when its last user lets go.
  template <class T>
  std::shared_ptr<T> drop_service() {
    std::lock_guard lock(services_mutex_);
    for (auto it = services_.begin(); it != services_.end(); ++it)
      if (it->first == std::type_index(typeid(T))) {
        auto object = std::static_pointer_cast<T>(it->second);
        services_.erase(it);
        return object;
      }
    return nullptr;
  }

 private:
  ServerOptions options_;
  std::filesystem::path data_dir_;
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<Database> db_;
  std::unique_ptr<SecretBox> box_;
  Users users_;
  Hooks hooks_;
  std::shared_ptr<push::ChangeHub> hub_ = std::make_shared<push::ChangeHub>();
  // Last, so services go before what they use.
  std::mutex services_mutex_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> services_;
};

// ---- Route modules -----------------------------------------------------------
//
// A module registers itself once at namespace scope:
//
//   static workspace::RouteRegistrar reg({
//       .name = "calendar",
//       .install = [](workspace::Router& router, workspace::App& app) {
//         router.Get("/calendar/events", [&app](const httplib::Request& req,
//                                               httplib::Response& res) { ... });
//       },
//   });
//
// The same handlers serve the plain-HTTP and the HTTPS listener, on
// httplib's worker threads (handlers must be thread-safe).
//
// install() runs after migrations, before the demo seed and before the server
// listens; add handlers and hooks there. start() runs after the seed (start
// background threads there); stop() runs when the server shuts down, before the
// database closes. Modules install in `order`, then name order.
struct RouteModule {
  std::string name;
  std::function<void(Router&, App&)> install;
  std::function<void(App&)> start = {};
  std::function<void(App&)> stop = {};
  int order = 100;
};

void register_route_module(RouteModule module);
std::vector<RouteModule> route_modules();  // sorted for installation

struct RouteRegistrar {
  explicit RouteRegistrar(RouteModule module) { register_route_module(std::move(module)); }
};

// ---- Demo seed ---------------------------------------------------------------
//
// With --seed demo, each registered seed step runs once per data folder (its
// name is recorded), after the core accounts exist. Find the demo tenant and
// users through App::users() (e.g. users().by_email("alice@kiv.test")).
struct DemoSeedStep {
  std::string name;
  std::function<void(App&)> run;
  int order = 100;
};
void register_demo_seed(DemoSeedStep step);
std::vector<DemoSeedStep> demo_seed_steps();

struct DemoSeedRegistrar {
  explicit DemoSeedRegistrar(DemoSeedStep step) { register_demo_seed(std::move(step)); }
};

}  // namespace workspace
