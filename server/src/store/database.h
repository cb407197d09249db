#pragma once

// SQLite access for every module of the server.
//
// One connection per data folder, opened in WAL mode with a busy timeout.
// Every statement is prepared and takes its values through bound
// parameters; SQL text is never built from outside input. Calls are
// serialised by a recursive mutex so handlers on httplib's worker threads can
// share the connection; `transaction()` holds that mutex for the whole unit of
// work, so statements issued inside it (from the same thread) see and commit
// together.
//
// A thread that serves a client (marked by a Database::ClientScope) waits for
// the connection at most `wait_limit()` until its request has changed data;
// past it the statement throws DbBusy, which the HTTP layer answers 503, so no
// client hangs behind a long job, and a refused request changed nothing and
// may be sent again. Once a request has changed data it waits as long as it
// takes, never left half done; so do other threads (delivery, schedules,
// imports).

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace workspace {

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A client's thread waited longer than the wait limit for the connection.
class DbBusy : public DbError {
 public:
  using DbError::DbError;
};

// A binary value (BLOB column).
struct Blob {
  std::vector<std::uint8_t> bytes;
};

using DbValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

// One result row. Accessors are lenient: a NULL reads as "" / 0.
class Row {
 public:
  explicit Row(std::vector<DbValue> values) : values_(std::move(values)) {}
  std::size_t size() const { return values_.size(); }
  bool is_null(std::size_t i) const;
  std::string text(std::size_t i) const;
  std::int64_t int64(std::size_t i) const;
  double real(std::size_t i) const;
  bool boolean(std::size_t i) const { return int64(i) != 0; }
  std::optional<std::string> optional_text(std::size_t i) const;
  const std::vector<std::uint8_t>& blob(std::size_t i) const;
  const DbValue& value(std::size_t i) const { return values_.at(i); }

 private:
  std::vector<DbValue> values_;
};

class Database;

// A prepared statement with its parameters bound, ready to run once.
// Obtained from Database::statement(); normally the variadic helpers
// Database::query / execute are enough.
class Statement {
 public:
  Statement(Database& db, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are 1-based, like SQLite's.
  void bind(int index, std::nullptr_t);
  void bind(int index, std::int64_t value);
  void bind(int index, int value) { bind(index, static_cast<std::int64_t>(value)); }
  void bind(int index, bool value) { bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  void bind(int index, double value);
  void bind(int index, std::string_view value);
  void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
  void bind(int index, const char* value) { bind(index, std::string_view(value)); }
  void bind(int index, const Blob& value);
  template <class T>
  void bind(int index, const std::optional<T>& value) {
    if (value)
      bind(index, *value);
    else
      bind(index, nullptr);
  }

  // Advances to the next row; false when done.
  bool step();
  Row row() const;
  std::vector<Row> all();
  int changes() const;

 private:
  std::unique_lock<std::recursive_timed_mutex> lock_;
  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
  bool cached_ = false;
};

class Database {
 public:
  // Opens (creating when missing) the database file. Throws DbError.
  explicit Database(const std::filesystem::path& file);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs raw SQL with no parameters. Only for fixed text such as migrations.
  void exec_script(const std::string& sql);

  // Prepares (cached) and binds; the statement holds the connection lock.
  template <class... Args>
  std::unique_ptr<Statement> statement(const std::string& sql, const Args&... args) {
    auto st = std::make_unique<Statement>(*this, sql);
    int index = 1;
    (st->bind(index++, args), ...);
    return st;
  }

  // SELECT: every result row.
  template <class... Args>
  std::vector<Row> query(const std::string& sql, const Args&... args) {
    return statement(sql, args...)->all();
  }

  // SELECT: first row or nothing.
  template <class... Args>
  std::optional<Row> query_one(const std::string& sql, const Args&... args) {
    auto st = statement(sql, args...);
    if (!st->step()) return std::nullopt;
    return st->row();
  }

  // INSERT/UPDATE/DELETE: number of rows changed.
  template <class... Args>
  int execute(const std::string& sql, const Args&... args) {
    auto st = statement(sql, args...);
    while (st->step()) {
    }
    return st->changes();
  }

  std::int64_t last_insert_rowid();

  // Runs fn inside BEGIN IMMEDIATE ... COMMIT holding the connection lock;
  // rolls back and rethrows when fn throws. Nested calls join the outer
  // transaction.
  template <class Fn>
  auto transaction(Fn&& fn) -> decltype(fn()) {
    auto lock = this->lock();
    if (depth_ > 0) {
      ++depth_;
      struct Leave {
        int& d;
        ~Leave() { --d; }
      } leave{depth_};
      return fn();
    }
    exec_script("BEGIN IMMEDIATE");
    depth_ = 1;
    try {
      if constexpr (std::is_void_v<decltype(fn())>) {
        fn();
        depth_ = 0;
        exec_script("COMMIT");
      } else {
        auto result = fn();
        depth_ = 0;
        exec_script("COMMIT");
        return result;
      }
    } catch (...) {
      depth_ = 0;
      try {
        exec_script("ROLLBACK");
      } catch (...) {
      }
      throw;
    }
  }

  // Holds the connection for several statements that must read one moment;
  // bounded like a statement on a client's thread (throws DbBusy).
  std::unique_lock<std::recursive_timed_mutex> lock();
  // The mutex itself: a plain lock of it waits without bound, so prefer lock().
  std::recursive_timed_mutex& mutex() { return mutex_; }
  sqlite3* handle() { return db_; }

  // The longest a client's thread waits for the connection.
  void set_wait_limit(std::chrono::milliseconds limit) { wait_limit_ = limit; }
  std::chrono::milliseconds wait_limit() const { return wait_limit_; }

  // Marks the current thread as serving a client for its lifetime (nested
  // scopes are fine).
  class ClientScope {
   public:
    ClientScope();
    ~ClientScope();
    ClientScope(const ClientScope&) = delete;
    ClientScope& operator=(const ClientScope&) = delete;

    // A new request starts on this thread: its waits are bounded again.
    static void begin_request();

   private:
    bool was_;
  };

 private:
  friend class Statement;
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };

  sqlite3* db_ = nullptr;
  std::recursive_timed_mutex mutex_;
  std::atomic<std::chrono::milliseconds> wait_limit_{std::chrono::seconds(10)};
  std::map<std::string, Cached, std::less<>> cache_;
  int depth_ = 0;
};

// ---- Schema migrations -----------------------------------------------------
//
// Each module registers numbered schema steps under its own name; at start-up
// every step not yet recorded in `schema_migrations` runs once, inside a
// transaction. The module "core" runs first, then the others in name order,
// each in version order. Never change a step once it has shipped: add a new
// version instead.

struct Migration {
  std::string module;
  int version;
  std::string sql;
};

void register_migration(std::string module, int version, std::string sql);
const std::vector<Migration>& registered_migrations();

// Applies pending steps; throws DbError naming the failing step.
void apply_migrations(Database& db);

// For a static registration at namespace scope:
//   static workspace::MigrationRegistrar m1("mail", 1, R"sql(CREATE TABLE ...)sql");
struct MigrationRegistrar {
  MigrationRegistrar(std::string module, int version, std::string sql) {
    register_migration(std::move(module), version, std::move(sql));
  }
};

}  // namespace workspace
