/*
 * Turns a server name typed by a user into one numeric address an import may connect to, or into a
 * status and a message for the user. check_target strips IPv6 brackets, screens the characters,
 * refuses reserved names, resolves what is left and tests the addresses found. The caller gets an
 * address instead of a name, so no second lookup can give a different answer after the test.
 */
#include "imports/target.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cctype>
#include <memory>
#include <vector>

#include "net/outgoing.h"

namespace workspace::imports {

namespace {

constexpr std::size_t kMaxHostLength = 253;

// Colons pass for the sake of IPv6 literals such as ::1. Brackets do not, so check_target has to
// strip them first.
bool well_formed(const std::string& host) {
  if (host.empty() || host.size() > kMaxHostLength) return false;
  for (unsigned char c : host)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != ':' && c != '_') return false;
  return true;
}

struct AddrInfoFree {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};

std::vector<std::string> resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<std::string> out;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return out;
  std::unique_ptr<addrinfo, AddrInfoFree> owned(found);
  for (addrinfo* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {0};
    if (a->ai_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
    else if (a->ai_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text,
                sizeof text);
    else
      continue;
    out.emplace_back(text);
  }
  return out;
}

}  // namespace

CheckedTarget check_target(const std::string& host, bool allow_private) {
  std::string name = host;
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  if (!well_formed(name)) return {"", 400, "That is not a mail server name."};
  const std::string refused =
      "The mail server " + host + " is on a local or private network, which imports may not reach.";
  if (!allow_private && net::is_reserved_name(name)) return {"", 400, refused};
  auto addresses = resolve(name);
  if (addresses.empty())
    return {"", 502, "Couldn't find the mail server " + host + ". Check the server name."};
  // One non-public address refuses the name, even when the address that would be returned is
  // public.
  if (!allow_private)
    for (const auto& a : addresses)
      if (!net::is_public_address(a)) return {"", 400, refused};
  return {addresses.front(), 200, ""};
}

}  // namespace workspace::imports
