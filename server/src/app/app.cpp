/*
 * Builds the application context in steps: a private data folder, then the migrated database and
 * the key box inside it, then the user store over both. Creating or deleting an account runs the
 * row change and the modules' hooks in one database transaction, so they take effect together.
 * Named secrets are generated on first request and kept sealed in the meta table. Two process-wide
 * registries, each behind its own mutex, collect route modules and demo seed steps and hand out
 * sorted copies.
 */
#include "app/app.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "app/user_lifecycle.h"
#include "store/new_users.h"
#include "util/crypto.h"

namespace workspace {

namespace {
constexpr auto kPrivateDir = std::filesystem::perms::owner_all;
constexpr auto kPrivateFile =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// The data folder holds secrets (keys, reset codes in the outbox): only the
// server's own user may enter it.
std::filesystem::path prepare_data_dir(const std::string& dir) {
  std::filesystem::path p =
      dir.empty() ? std::filesystem::path(".data") : std::filesystem::path(dir);
  std::filesystem::create_directories(p);
  // Applied on every start, so a folder that already existed with wider permissions is narrowed
  // too.
  std::filesystem::permissions(p, kPrivateDir);
  // Absolute, so paths built from it still point here if the working directory changes later.
  return std::filesystem::absolute(p);
}

// Creates `file` empty and private unless it exists, and makes it private.
void make_private_file(const std::filesystem::path& file) {
  // Without O_TRUNC an existing database keeps its contents; the 0600 mode counts only when the
  // file is created.
  int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  // Narrows a file that was already there, and throws if the file is missing, so a failed create
  // does not pass silently.
  std::filesystem::permissions(file, kPrivateFile);
}

std::unique_ptr<Database> open_database(const std::filesystem::path& data_dir) {
  // SQLite gives its -wal and -shm files the database file's permissions.
  make_private_file(data_dir / "workspace.db");
  auto db = std::make_unique<Database>(data_dir / "workspace.db");
  // Runs before the handle is passed on, so the user store and the modules only meet the current
  // schema.
  apply_migrations(*db);
  return db;
}

// A list with the mutex that guards it; the functions at the end of the file lock it before
// touching `items`.
template <class T>
struct Registry {
  std::mutex mutex;
  std::vector<T> items;
};

// The static is built on first call, so registrars at namespace scope in other source files can
// use it whatever order static initialisation takes.
Registry<RouteModule>& modules() {
  static Registry<RouteModule> r;
  return r;
}
Registry<DemoSeedStep>& seeds() {
  static Registry<DemoSeedStep> r;
  return r;
}

}  // namespace

// Members initialise in the order the class declares them, and each step leans on earlier ones:
// data_dir_ reads options_, db_ and box_ need data_dir_, users_ needs both. Reordering the
// declarations would break this. A null `clock` gets a default Clock.
App::App(ServerOptions options, std::shared_ptr<Clock> clock)
    : options_(std::move(options)),
      data_dir_(prepare_data_dir(options_.data_dir)),
      clock_(clock ? std::move(clock) : std::make_shared<Clock>()),
      db_(open_database(data_dir_)),
      box_(std::make_unique<SecretBox>(data_dir_ / "keys" / "master.key")),
      users_(*db_, *box_) {
  crypto::init();
  db_->set_wait_limit(std::chrono::milliseconds(options_.database_wait_ms));
}

// The explicit loop is needed because std::vector does not promise the order in which it destroys
// its elements.
App::~App() {
  // Newest first: a service may use one made before it.
  while (!services_.empty()) services_.pop_back();
}

std::string App::public_base_url(const httplib::Request& req) const {
  if (!options_.public_url.empty()) return options_.public_url;
  // Without --public-url the Host header is believed only on a loopback
  // connection (the desktop default); elsewhere the URL names the address the
  // client reached.
  const std::string& local = req.local_addr;
  const bool loopback =
      local.rfind("127.", 0) == 0 || local == "::1" || local.rfind("::ffff:127.", 0) == 0;
  std::string host = loopback ? req.get_header_value("Host") : "";
  // Only a plain host[:port] is accepted from the header.
  bool sane = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
           c == '[' || c == ']';
  });
  // An IPv6 address needs brackets before a port: "::1" on port 8080 becomes "[::1]:8080".
  if (!sane)
    host = (local.find(':') != std::string::npos ? "[" + local + "]" : local) + ":" +
           std::to_string(req.local_port);
  bool tls = !options_.https_listen.empty() &&
             std::to_string(req.local_port) ==
                 options_.https_listen.substr(options_.https_listen.rfind(':') + 1);
  return std::string(tls ? "https://" : "http://") + host;
}

User App::create_user(const std::string& tenant_id, const std::string& email,
                      const std::string& name, const std::string& password, bool is_admin,
                      const std::string& recovery_email) {
  // Checked first, so a bad address fails before the slow hash is paid for.
  if (normalize_address(email).empty()) throw std::invalid_argument("That is not a valid address.");
  std::string hash = crypto::hash_password(password);  // slow: outside the transaction
  return create_user_hashed(*this, tenant_id, email, name, hash, is_admin, recovery_email);
}

User create_user_hashed(App& app, const std::string& tenant_id, const std::string& email,
                        const std::string& name, const std::string& password_hash, bool is_admin,
                        const std::string& recovery_email) {
  return app.db().transaction([&] {
    User user = insert_user(app.users(), app.db(), tenant_id, email, name, password_hash, is_admin,
                            recovery_email);
    // Runs inside the transaction: a hook that throws also undoes the new row.
    for (auto& hook : app.hooks().user_created) hook(app, user);
    return user;
  });
}

// One transaction: a deletion that fails half-way leaves the account whole.
void App::delete_user(const std::string& user_id) {
  db_->transaction([&] {
    auto user = users_.by_id(user_id);
    if (!user) return;
    // Hooks go before the removal, so they can still read the user's row. An unknown id has
    // already returned without running them.
    for (auto& hook : hooks_.user_deleting) hook(*this, *user);
    users_.remove(user_id);
  });
}

std::string App::secret(const std::string& name, std::size_t bytes) {
  const std::string key = "secret." + name;
  return db_->transaction([&] {
    if (auto r = db_->query_one("SELECT value FROM meta WHERE key = ?", key)) {
      // A stored value that box_ cannot open falls through to a new secret, which overwrites the
      // row.
      if (auto plain = box_->open(r->text(0))) return *plain;
    }
    auto raw = crypto::random_bytes(bytes);
    std::string value(raw.begin(), raw.end());
    db_->execute("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", key, box_->seal(value));
    return value;
  });
}

// ---- registries ---------------------------------------------------------------

void register_route_module(RouteModule module) {
  std::lock_guard lock(modules().mutex);
  modules().items.push_back(std::move(module));
}

std::vector<RouteModule> route_modules() {
  std::vector<RouteModule> list;
  {
    std::lock_guard lock(modules().mutex);
    // Copied under the lock and sorted after it is released, so callers own their list.
    list = modules().items;
  }
  // Order 50 goes before order 100; equal orders go by name, and full ties keep their registration
  // order.
  std::stable_sort(list.begin(), list.end(), [](const RouteModule& a, const RouteModule& b) {
    return a.order != b.order ? a.order < b.order : a.name < b.name;
  });
  return list;
}

void register_demo_seed(DemoSeedStep step) {
  std::lock_guard lock(seeds().mutex);
  seeds().items.push_back(std::move(step));
}

std::vector<DemoSeedStep> demo_seed_steps() {
  std::vector<DemoSeedStep> list;
  {
    std::lock_guard lock(seeds().mutex);
    list = seeds().items;
  }
  // Same rule as for route modules: `order`, then name, then registration.
  std::stable_sort(list.begin(), list.end(), [](const DemoSeedStep& a, const DemoSeedStep& b) {
    return a.order != b.order ? a.order < b.order : a.name < b.name;
  });
  return list;
}

}  // namespace workspace
