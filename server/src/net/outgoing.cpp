#include "net/outgoing.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace workspace::net {

namespace {

using V4 = std::array<unsigned char, 4>;
using V6 = std::array<unsigned char, 16>;

struct Prefix4 {
  V4 base;
  int bits;
};
struct Prefix6 {
  V6 base;
  int bits;
};

template <std::size_t N>
bool matches(const std::array<unsigned char, N>& a, const std::array<unsigned char, N>& base,
             int bits) {
  for (int i = 0; i < bits; ++i) {
    int byte = i / 8, bit = 7 - i % 8;
    if (((a[byte] >> bit) & 1) != ((base[byte] >> bit) & 1)) return false;
  }
  return true;
}

// IPv4 ranges that are not the public internet (IANA special-purpose registry).
const Prefix4 kNonPublic4[] = {
    {{0, 0, 0, 0}, 8},      {{10, 0, 0, 0}, 8},     {{100, 64, 0, 0}, 10}, {{127, 0, 0, 0}, 8},
    {{169, 254, 0, 0}, 16}, {{172, 16, 0, 0}, 12},  {{192, 0, 0, 0}, 24},  {{192, 0, 2, 0}, 24},
    {{192, 88, 99, 0}, 24}, {{192, 168, 0, 0}, 16}, {{198, 18, 0, 0}, 15}, {{198, 51, 100, 0}, 24},
    {{203, 0, 113, 0}, 24}, {{224, 0, 0, 0}, 4},    {{240, 0, 0, 0}, 4},
};

V6 v6(std::initializer_list<unsigned char> head) {
  V6 a{};
  std::copy(head.begin(), head.end(), a.begin());
  return a;
}

// IPv6 ranges that are never public by themselves.
const Prefix6 kNonPublic6[] = {
    {v6({}), 96},            // ::/96: unspecified, loopback, v4-compatible (judged below)
    {v6({0x01, 0x00}), 64},  // 100::/64 discard-only
    {v6({0x20, 0x01, 0x00, 0x00}), 32},              // 2001::/32 Teredo
    {v6({0x20, 0x01, 0x00, 0x02}), 48},              // 2001:2::/48 benchmarking
    {v6({0x20, 0x01, 0x0d, 0xb8}), 32},              // documentation
    {v6({0x20, 0x01, 0x00, 0x10}), 28},              // ORCHID
    {v6({0x00, 0x64, 0xff, 0x9b, 0x00, 0x01}), 48},  // 64:ff9b:1::/48 local-use NAT64
    {v6({0xfc}), 7},                                 // unique local
    {v6({0xfe, 0x80}), 10},                          // link-local
    {v6({0xfe, 0xc0}), 10},  // site-local (deprecated, still routed locally)
    {v6({0xff}), 8},         // multicast
    {v6({0x3f, 0xff}), 20},  // 3fff::/20 documentation
    {v6({0x5f, 0x00}), 16},  // SRv6 SIDs
};

bool public_v4(const V4& a) {
  return std::none_of(std::begin(kNonPublic4), std::end(kNonPublic4),
                      [&](const Prefix4& p) { return matches(a, p.base, p.bits); });
}

// The IPv4 address an IPv6 address stands for, when it is one of the forms
// that carry one.
std::optional<V4> embedded_v4(const V6& a) {
  static const V6 mapped = v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff});
  // ::ffff:0:a.b.c.d, the IPv4-translated form of SIIT (RFC 2765).
  static const V6 translated = v6({0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0});
  static const V6 nat64 = v6({0x00, 0x64, 0xff, 0x9b});
  static const V6 six_to_four = v6({0x20, 0x02});
  if (matches(a, mapped, 96) || matches(a, translated, 96) || matches(a, nat64, 96))
    return V4{a[12], a[13], a[14], a[15]};
  if (matches(a, six_to_four, 16)) return V4{a[2], a[3], a[4], a[5]};
  // ::a.b.c.d (deprecated "compatible" form); :: and ::1 stay themselves.
  if (matches(a, V6{}, 96) && (a[12] | a[13]) != 0) return V4{a[12], a[13], a[14], a[15]};
  return std::nullopt;
}

bool public_v6(const V6& a) {
  if (auto v4 = embedded_v4(a)) return public_v4(*v4);
  return std::none_of(std::begin(kNonPublic6), std::end(kNonPublic6),
                      [&](const Prefix6& p) { return matches(a, p.base, p.bits); });
}

std::string to_text(const sockaddr* sa) {
  char text[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
  else if (sa->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
  return text;
}

// An IP literal in any spelling the system resolver reads as one (dotted
// quads and their short forms, IPv6 with or without an embedded IPv4,
// brackets), parsed by the resolver itself without a lookup and written back
// as the address's plain text; nothing for a name.
std::optional<std::string> parse_literal(std::string text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  if (text.empty() || text.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, freeaddrinfo);
  if (found->ai_family != AF_INET && found->ai_family != AF_INET6) return std::nullopt;
  return to_text(found->ai_addr);
}

}  // namespace

bool is_ip_literal(const std::string& host) { return parse_literal(host).has_value(); }

bool is_public_address(const std::string& ip) {
  // Strict: the text of an address (as the resolver writes one), nothing looser.
  V4 a4{};
  V6 a6{};
  if (inet_pton(AF_INET, ip.c_str(), a4.data()) == 1) return public_v4(a4);
  if (inet_pton(AF_INET6, ip.c_str(), a6.data()) == 1) return public_v6(a6);
  return false;
}

bool is_reserved_name(const std::string& host) {
  // An address is not a name: it is judged by what it is (is_public_address).
  if (is_ip_literal(host)) return false;
  if (host.find('.') == std::string::npos) return true;  // single label, "localhost"
  for (const char* suffix : {".example", ".invalid", ".test", ".localhost", ".local", ".onion",
                             ".internal", ".home.arpa", ".lan", ".intranet"}) {
    std::string_view tail(suffix);
    if (host.size() >= tail.size() &&
        host.compare(host.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  }
  return false;
}

std::optional<std::string> public_address_of(const std::string& host) {
  // A literal is judged as the resolver reads it ("127.0.0.1" for "0x7f.1").
  if (auto literal = parse_literal(host)) {
    if (!is_public_address(*literal)) return std::nullopt;
    return literal;
  }
  if (is_reserved_name(host)) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, freeaddrinfo);
  std::optional<std::string> first;
  for (addrinfo* p = found; p; p = p->ai_next) {
    if (p->ai_family != AF_INET && p->ai_family != AF_INET6) continue;
    std::string text = to_text(p->ai_addr);
    // One address elsewhere is enough to refuse: the name is not trusted.
    if (!is_public_address(text)) return std::nullopt;
    if (!first) first = text;
  }
  return first;
}

}  // namespace workspace::net
