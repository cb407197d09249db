/*
 * Collects schema steps in one mutex-guarded list and brings a database up to date with them.
 * apply_migrations works on a sorted copy, refuses duplicates and runs what schema_migrations does
 * not yet record, so a step registered after the copy is taken has to wait for another call.
 */
#include <algorithm>
#include <set>

#include "store/database.h"

namespace workspace {

namespace {
// Built on first use, so a registrar in another source file can add a step whatever order static
// objects are initialised in.
std::vector<Migration>& registry() {
  static std::vector<Migration> steps;
  return steps;
}
std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
}  // namespace

void register_migration(std::string module, int version, std::string sql) {
  std::lock_guard lock(registry_mutex());
  registry().push_back({std::move(module), version, std::move(sql)});
}

const std::vector<Migration>& registered_migrations() { return registry(); }

void apply_migrations(Database& db) {
  std::vector<Migration> steps;
  {
    std::lock_guard lock(registry_mutex());
    steps = registry();
  }
  std::sort(steps.begin(), steps.end(), [](const Migration& a, const Migration& b) {
    bool a_core = a.module == "core", b_core = b.module == "core";
    if (a_core != b_core) return a_core;
    if (a.module != b.module) return a.module < b.module;
    return a.version < b.version;
  });
  // Sorting has put equal module and version pairs side by side, so comparing neighbours finds
  // each duplicate before any SQL runs.
  for (std::size_t i = 1; i < steps.size(); ++i) {
    if (steps[i].module == steps[i - 1].module && steps[i].version == steps[i - 1].version) {
      throw DbError("schema step registered twice: " + steps[i].module + " " +
                    std::to_string(steps[i].version));
    }
  }
  db.exec_script(
      "CREATE TABLE IF NOT EXISTS schema_migrations ("
      " module TEXT NOT NULL, version INTEGER NOT NULL, applied_at INTEGER NOT NULL,"
      " PRIMARY KEY (module, version))");
  std::set<std::pair<std::string, std::int64_t>> done;
  for (const Row& r : db.query("SELECT module, version FROM schema_migrations")) {
    done.emplace(r.text(0), r.int64(1));
  }
  for (const Migration& m : steps) {
    if (done.count({m.module, m.version})) continue;
    try {
      // The step and its record commit together: a failed step leaves neither and is tried again
      // next time, while earlier steps stay applied.
      db.transaction([&] {
        db.exec_script(m.sql);
        db.execute(
            "INSERT INTO schema_migrations (module, version, applied_at)"
            " VALUES (?, ?, strftime('%s','now'))",
            m.module, m.version);
      });
    } catch (const DbError& e) {
      throw DbError("schema step " + m.module + " " + std::to_string(m.version) +
                    " failed: " + e.what());
    }
  }
}

}  // namespace workspace
