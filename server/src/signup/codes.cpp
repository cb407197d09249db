/*
 * Issues and checks one-time codes kept in the one_time_codes table, one row per purpose and
 * address. create stores only a hash and hands the plain code to the caller for mailing; check
 * recomputes the hash from what the user typed. The row carries the expiry, the count of misses
 * and the recovery address from one call to the other.
 */
#include "signup/codes.h"

#include "util/crypto.h"

namespace workspace::codes {

namespace {
// Purpose and address are part of the hash, so a stored hash matches only for the pair it was made
// for.
std::string code_hash(const std::string& purpose, const std::string& address,
                      const std::string& code) {
  return crypto::sha256_hex(purpose + "\n" + address + "\n" + code);
}
}  // namespace

std::string create(App& app, const std::string& purpose, const std::string& address,
                   const std::string& recovery_email) {
  std::string code = crypto::random_digits(6);
  // Replacing the row also sets attempts back to 0 and makes the earlier code useless.
  app.db().execute(
      "INSERT OR REPLACE INTO one_time_codes (purpose, address, code_hash, recovery_email,"
      " attempts, expires_at, created_at) VALUES (?, ?, ?, ?, 0, ?, ?)",
      purpose, address, code_hash(purpose, address, code), recovery_email, app.now() + kLifetime,
      app.now());
  return code;
}

Checked check(App& app, const std::string& purpose, const std::string& address,
              const std::string& code) {
  return app.db().transaction([&] {
    Checked result;
    auto row = app.db().query_one(
        "SELECT code_hash, recovery_email, attempts, expires_at FROM one_time_codes"
        " WHERE purpose = ? AND address = ?",
        purpose, address);
    if (!row) return result;
    // Tested before the code is compared. A code made at 1000 expires at 1600 and is refused from
    // 1600 on; after five misses even the right code fails, and the row goes.
    if (row->int64(3) <= app.now() || row->int64(2) >= kMaxAttempts) {
      app.db().execute("DELETE FROM one_time_codes WHERE purpose = ? AND address = ?", purpose,
                       address);
      return result;
    }
    if (!crypto::constant_time_equal(row->text(0), code_hash(purpose, address, code))) {
      app.db().execute(
          "UPDATE one_time_codes SET attempts = attempts + 1 WHERE purpose = ? AND address = ?",
          purpose, address);
      return result;
    }
    app.db().execute("DELETE FROM one_time_codes WHERE purpose = ? AND address = ?", purpose,
                     address);
    result.ok = true;
    result.recovery_email = row->text(1);
    return result;
  });
}

}  // namespace workspace::codes
