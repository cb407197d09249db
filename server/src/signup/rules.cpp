/*
 * Decides whether an address can be registered by personal sign-up. availability normalizes the
 * address, then applies the domain, syntax, reserved-name and in-use tests in that order and
 * returns the first reason that applies.
 */
#include "signup/rules.h"

#include <array>
#include <cctype>

namespace workspace::signup {

// Upper case is refused, so pass a normalized name. "a.b" passes; "ab" is too short, "-ab" has a
// bad edge and "a..b" has a double dot.
bool valid_local_part(const std::string& local) {
  if (local.size() < 3 || local.size() > 64) return false;
  for (char c : local) {
    // The cast matters: a negative char passed to these functions is undefined behaviour.
    if (!(std::islower(static_cast<unsigned char>(c)) ||
          std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-')) {
      return false;
    }
  }
  auto edge_ok = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  if (!edge_ok(local.front()) || !edge_ok(local.back())) return false;
  return local.find("..") == std::string::npos;
}

bool reserved_local_part(const std::string& local) {
  // Keep the size equal to the number of names, since a spare slot would be a null pointer in the
  // comparison below. Only whole names match: "admin" is reserved, "admin1" is not.
  static constexpr std::array<const char*, 18> kReserved = {
      "admin", "administrator", "postmaster", "abuse",    "noreply", "no-reply",
      "root",  "hostmaster",    "webmaster",  "security", "support", "mailer-daemon",
      "help",  "info",          "billing",    "kiv",      "system",  "operator"};
  for (const char* r : kReserved) {
    if (local == r) return true;
  }
  return false;
}

std::string availability(App& app, const std::string& address) {
  std::string a = normalize_address(address);
  if (a.empty()) return "invalid";
  std::string local = local_part_of(a);
  auto domain = app.users().domain(domain_of(a));
  // A domain that exists but is not open for sign-up reads as "invalid", like an unknown one.
  if (!domain || !domain->signup || !valid_local_part(local)) return "invalid";
  if (reserved_local_part(local)) return "reserved";
  if (app.users().address_in_use(a)) return "taken";
  return "ok";
}

}  // namespace workspace::signup
