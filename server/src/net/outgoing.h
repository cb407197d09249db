#pragma once

// The one rule for every connection the server opens to the outside: it goes
// only to addresses on the public internet, decided on the address the name
// resolved to (never on the name), so that a URL written by a stranger cannot
// make the server reach its own machine or network.

#include <optional>
#include <string>

namespace workspace::net {

// True for an IPv4 or IPv6 address on the public internet. IPv6 forms that
// carry an IPv4 address (mapped, translated, compatible, 6to4, NAT64) are judged by that
// address; loopback, private, link- and site-local, shared, documentation,
// multicast, reserved and local-use translation prefixes are not public.
bool is_public_address(const std::string& ip);

// True for an IP literal in any spelling the system resolver reads as one
// (dotted quads and their short forms, IPv6 with an embedded IPv4, brackets).
bool is_ip_literal(const std::string& host);

// Names that never resolve on the public internet ("localhost", ".test",
// ".internal", ...); they are not looked up at all. An IP literal is not a
// name and never reserved: it is judged by is_public_address.
bool is_reserved_name(const std::string& host);

// The address to connect to for `host` (a name or an IP literal): nothing
// unless every address it resolves to is public.
std::optional<std::string> public_address_of(const std::string& host);

}  // namespace workspace::net
