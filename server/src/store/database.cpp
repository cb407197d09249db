/*
 * Wraps one SQLite connection shared by all threads. A Statement takes the connection's recursive
 * lock when it is built and holds it while it lives; it is bound, stepped and copied out into Row
 * values that no longer depend on SQLite. Prepared statements are kept in a cache by SQL text and
 * reused. Two per-thread flags decide how long a thread waits for the lock: a client request that
 * has changed nothing may give up with DbBusy, other work waits as long as needed.
 */
#include "store/database.h"

#include <algorithm>

namespace workspace {

namespace {
// blob() returns a reference, so it needs an object that outlives the call for values that are not
// blobs.
const std::vector<std::uint8_t> kEmptyBlob;
}

// ---- Row --------------------------------------------------------------------

bool Row::is_null(std::size_t i) const {
  return std::holds_alternative<std::nullptr_t>(values_.at(i));
}

std::string Row::text(std::size_t i) const {
  const DbValue& v = values_.at(i);
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  if (auto d = std::get_if<double>(&v)) return std::to_string(*d);
  if (auto b = std::get_if<Blob>(&v)) return std::string(b->bytes.begin(), b->bytes.end());
  return {};
}

// Converts leniently: a double loses its fraction, text is read up to the first character that is
// not part of a number ("12ab" gives 12), and null, blobs and unreadable text give 0. Use is_null
// to tell null from 0.
std::int64_t Row::int64(std::size_t i) const {
  const DbValue& v = values_.at(i);
  if (auto n = std::get_if<std::int64_t>(&v)) return *n;
  if (auto d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  if (auto s = std::get_if<std::string>(&v)) {
    try {
      return std::stoll(*s);
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

double Row::real(std::size_t i) const {
  const DbValue& v = values_.at(i);
  if (auto d = std::get_if<double>(&v)) return *d;
  return static_cast<double>(int64(i));
}

std::optional<std::string> Row::optional_text(std::size_t i) const {
  if (is_null(i)) return std::nullopt;
  return text(i);
}

const std::vector<std::uint8_t>& Row::blob(std::size_t i) const {
  if (auto b = std::get_if<Blob>(&values_.at(i))) return b->bytes;
  return kEmptyBlob;
}

// ---- Statement --------------------------------------------------------------

Statement::Statement(Database& db, const std::string& sql) : lock_(db.lock()), db_(db) {
  // The lock is recursive, so the same thread can run the same SQL again while an outer statement
  // still uses the cached one. That inner statement is prepared separately, stays out of the cache
  // and is finalized at its end.
  auto it = db_.cache_.find(sql);
  if (it != db_.cache_.end() && !it->second.in_use) {
    stmt_ = it->second.stmt;
    it->second.in_use = true;
    cached_ = true;
    return;
  }
  sqlite3_stmt* stmt = nullptr;
  const bool cache = it == db_.cache_.end();
  // Compiles only the first statement in the text, as the tail is not asked for; scripts with
  // several go through exec_script.
  int rc = sqlite3_prepare_v3(db_.db_, sql.c_str(), static_cast<int>(sql.size()),
                              cache ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    throw DbError(std::string("cannot prepare statement: ") + sqlite3_errmsg(db_.db_));
  }
  stmt_ = stmt;
  if (cache) {
    db_.cache_.emplace(sql, Database::Cached{stmt, true});
    cached_ = true;
  }
}

Statement::~Statement() {
  if (!stmt_) return;
  if (cached_) {
    // An unfinished read would keep its transaction open, and old bindings would carry over to the
    // next user of the statement, so both are cleared before it is released.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    for (auto& [sql, entry] : db_.cache_) {
      if (entry.stmt == stmt_) {
        entry.in_use = false;
        break;
      }
    }
  } else {
    sqlite3_finalize(stmt_);
  }
}

namespace {
void check_bind(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) throw DbError(std::string("cannot bind parameter: ") + sqlite3_errmsg(db));
}
}  // namespace

void Statement::bind(int index, std::nullptr_t) {
  check_bind(db_.db_, sqlite3_bind_null(stmt_, index));
}
void Statement::bind(int index, std::int64_t value) {
  check_bind(db_.db_, sqlite3_bind_int64(stmt_, index, value));
}
void Statement::bind(int index, double value) {
  check_bind(db_.db_, sqlite3_bind_double(stmt_, index, value));
}
void Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go away before
  // step().
  check_bind(db_.db_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(),
                                          SQLITE_TRANSIENT, SQLITE_UTF8));
}
void Statement::bind(int index, const Blob& value) {
  check_bind(db_.db_, sqlite3_bind_blob64(stmt_, index, value.bytes.data(), value.bytes.size(),
                                          SQLITE_TRANSIENT));
}

namespace {
thread_local bool t_serves_client = false;
// The request on this thread has changed data (or may have).
thread_local bool t_changed_data = false;
}  // namespace

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  // A writing statement that returns a row (RETURNING) counts at once. One that is done counts
  // when sqlite3_changes is above 0; that number can stem from an earlier statement, which errs
  // towards waiting for the lock.
  if ((rc == SQLITE_ROW || rc == SQLITE_DONE) && !sqlite3_stmt_readonly(stmt_) &&
      (rc == SQLITE_ROW || sqlite3_changes(db_.db_) > 0))
    t_changed_data = true;
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw DbError(std::string("statement failed: ") + sqlite3_errmsg(db_.db_));
}

Row Statement::row() const {
  int n = sqlite3_column_count(stmt_);
  std::vector<DbValue> values;
  values.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    switch (sqlite3_column_type(stmt_, i)) {
      case SQLITE_INTEGER:
        values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i)));
        break;
      case SQLITE_FLOAT:
        values.emplace_back(sqlite3_column_double(stmt_, i));
        break;
      case SQLITE_TEXT: {
        // Fetch the text before its length: sqlite3_column_text may convert the value, and the
        // byte count must be that of the converted text.
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        values.emplace_back(
            std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))));
        break;
      }
      case SQLITE_BLOB: {
        auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
        auto len = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i));
        values.emplace_back(Blob{std::vector<std::uint8_t>(p, p + len)});
        break;
      }
      default:
        values.emplace_back(nullptr);
    }
  }
  return Row(std::move(values));
}

std::vector<Row> Statement::all() {
  std::vector<Row> rows;
  while (step()) rows.push_back(row());
  return rows;
}

int Statement::changes() const { return sqlite3_changes(db_.db_); }

// ---- Database ---------------------------------------------------------------

Database::Database(const std::filesystem::path& file) {
  int rc =
      sqlite3_open_v2(file.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails. It carries the message and has to
    // be closed here, since the destructor does not run after a throwing constructor.
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("cannot open database " + file.string() + ": " + msg);
  }
  // Milliseconds to wait for locks held by other connections; threads sharing this one queue on
  // mutex_ instead.
  sqlite3_busy_timeout(db_, 5000);
  exec_script("PRAGMA journal_mode=WAL");
  exec_script("PRAGMA synchronous=NORMAL");
  // SQLite sets this per connection, and the cascades in the schema depend on it.
  exec_script("PRAGMA foreign_keys=ON");
  // Large mailboxes read many pages per query: map the file instead of a
  // read call per page.
  exec_script("PRAGMA mmap_size=1073741824");
}

Database::~Database() {
  // Statements go first, because sqlite3_close refuses to close a connection that still has some.
  for (auto& [sql, entry] : cache_) sqlite3_finalize(entry.stmt);
  cache_.clear();
  if (db_) sqlite3_close(db_);
}

// Marks this thread as serving a client until the scope ends. The earlier value is put back, so
// scopes can nest. begin_request must run before each further request on the thread, or a past
// change would keep its waits unlimited.
Database::ClientScope::ClientScope() : was_(t_serves_client) {
  t_serves_client = true;
  t_changed_data = false;
}
Database::ClientScope::~ClientScope() { t_serves_client = was_; }
void Database::ClientScope::begin_request() { t_changed_data = false; }

std::unique_lock<std::recursive_timed_mutex> Database::lock() {
  std::unique_lock lock(mutex_, std::defer_lock);
  // Once a request has changed data it waits without limit, since giving up now would leave its
  // work half done. Before that, refusing it loses nothing.
  if (!t_serves_client || t_changed_data) {
    lock.lock();
  } else if (!lock.try_lock_for(wait_limit_.load())) {
    throw DbBusy("The server is busy with other work. Try again in a moment.");
  }
  return lock;
}

void Database::exec_script(const std::string& sql) {
  auto lock = this->lock();
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    // Copy the message before it is freed; it belongs to SQLite's allocator, hence sqlite3_free.
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw DbError(msg);
  }
}

// The value belongs to the connection, not the thread. Hold lock() across the insert and this
// call, or another thread's insert may come between.
std::int64_t Database::last_insert_rowid() {
  auto lock = this->lock();
  return sqlite3_last_insert_rowid(db_);
}

}  // namespace workspace
