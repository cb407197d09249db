#pragma once

// What every administration endpoint shares: the limits of what it accepts,
// reading the members of a request (400 with a `detail` for anything missing,
// of the wrong type or too long), and finding users and addresses inside the
// administrator's own tenant (someone of another tenant answers 404, as if
// they did not exist).

#include <cstddef>
#include <cstdint>
#include <string>

#include "http/endpoint.h"

namespace workspace::admin {

inline constexpr std::size_t kMinPasswordCharacters = 8;
inline constexpr std::size_t kMaxPasswordBytes = 1024;
inline constexpr std::size_t kMaxGroupNameCharacters = 100;
inline constexpr std::size_t kMaxAddressBytes = 254;
inline constexpr std::size_t kMaxLocalPartBytes = 64;
inline constexpr std::size_t kMaxIdBytes = 100;
inline constexpr std::size_t kMaxAliasesPerUser = 100;
inline constexpr std::size_t kAuditPage = 50;
inline constexpr std::size_t kMaxAuditPage = 200;

// A string member of at most `max_bytes` (required, non-empty).
std::string text_member(const Json& body, const char* key, std::size_t max_bytes = kMaxIdBytes);
// A boolean member (required).
bool bool_member(const Json& body, const char* key);
// A new password: at least 8 characters, taken as typed.
std::string password_member(const Json& body, const char* key);
// An address for a new user, alias or list: a plain address whose domain is
// one of the tenant's, lower-cased.
std::string tenant_address_member(http::JsonCall& call, const Json& body, const char* key);

// A group name: trimmed, 1 to 100 characters, no control characters.
std::string group_name_member(const Json& body);

// A user of the caller's tenant; 404 otherwise.
User tenant_user(http::JsonCall& call, const std::string& id);

// 409 when the address belongs to a user, an alias or a list anywhere on the
// server. Call it inside the transaction that then takes the address.
void require_free_address(App& app, const std::string& address);

// The number of Unicode characters of UTF-8 text.
std::size_t characters(const std::string& text);

}  // namespace workspace::admin
