/*
 * Turns List-Unsubscribe links into actions. An https link goes through parse_https_url(), whose
 * result one_click_unsubscribe() posts to directly or, when there is no public address or no
 * response, hands to queue_one_click() to be saved as a file. A mailto link goes through
 * parse_mailto(), which only extracts recipients, subject and body and sends nothing. Both parsers
 * return nothing on malformed input.
 */
#include "mailactions/unsubscribe.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iostream>

#include "net/outgoing.h"
#include "store/users.h"
#include "util/crypto.h"

namespace workspace::mailactions {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool has_control_or_space(const std::string& s) {
  // Reading bytes as unsigned matters: as signed chars, UTF-8 bytes from 0x80 up would be negative
  // and count as control characters.
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both hex digits must exist: "%4" has size 2, so 0 + 2 >= 2 fails it, while "%4a" passes
      // and gives 4 * 16 + 10 = 74, the letter J.
      if (i + 2 >= text.size()) return std::nullopt;
      auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

constexpr const char* kOneClickBody = "List-Unsubscribe=One-Click";

}  // namespace

std::optional<HttpsTarget> parse_https_url(const std::string& url) {
  // Host and path are later written raw into an HTTP request, where a space or line break would
  // change the request's structure.
  if (has_control_or_space(url)) return std::nullopt;
  const std::string scheme = "https://";
  if (lower(url.substr(0, scheme.size())) != scheme) return std::nullopt;
  std::string rest = url.substr(scheme.size());
  auto end = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, end);
  std::string path = end == std::string::npos ? "" : rest.substr(end);
  if (auto hash = path.find('#'); hash != std::string::npos) path.erase(hash);
  if (path.empty() || path[0] != '/') path = "/" + path;
  if (authority.empty() || authority.find('@') != std::string::npos) return std::nullopt;
  HttpsTarget target;
  std::string port_text;
  if (authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    target.host = authority.substr(1, close - 1);
    std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port_text = after.substr(1);
    }
    unsigned char buf[16];
    // The bracketed text must be a real IPv6 literal; a name in brackets is refused.
    if (inet_pton(AF_INET6, target.host.c_str(), buf) != 1) return std::nullopt;
  } else {
    auto colon = authority.find(':');
    target.host = lower(authority.substr(0, colon));
    // The trailing dot of a fully qualified name goes, so "example.com." and "example.com" become
    // the same host.
    if (!target.host.empty() && target.host.back() == '.') target.host.pop_back();
    if (colon != std::string::npos) port_text = authority.substr(colon + 1);
    if (target.host.empty()) return std::nullopt;
  }
  if (!port_text.empty()) {
    // Five digits at most keep std::stoi from overflowing; 99999 still gets through here and fails
    // the range check below. An empty port, as in "host:/", keeps the default 443.
    if (port_text.size() > 5 || !std::all_of(port_text.begin(), port_text.end(), ::isdigit)) {
      return std::nullopt;
    }
    target.port = std::stoi(port_text);
    if (target.port < 1 || target.port > 65535) return std::nullopt;
  }
  target.path = path;
  return target;
}

std::filesystem::path queue_one_click(App& app, const HttpsTarget& target) {
  auto dir = app.data_dir() / "outbox";
  std::filesystem::create_directories(dir);
  // The random part keeps two requests queued in the same millisecond apart.
  std::string name =
      std::to_string(app.clock().now_millis()) + "-" + crypto::random_id(8) + ".http";
  // An IPv6 host was stored without brackets; the Host header needs them back so that its colons
  // are not read as a port separator.
  std::string host =
      target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host;
  if (target.port != 443) host += ":" + std::to_string(target.port);
  auto tmp = dir / (name + ".tmp");
  {
    // The block closes, and so flushes, the stream before the file is renamed. Under its final
    // name the file therefore appears with its contents written and its permissions already
    // narrowed to the owner.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << "POST " << target.path << " HTTP/1.1\r\n"
        << "Host: " << host << "\r\n"
        << "Content-Type: application/x-www-form-urlencoded\r\n"
        << "Content-Length: " << std::strlen(kOneClickBody) << "\r\n\r\n"
        << kOneClickBody;
  }
  std::filesystem::permissions(
      tmp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto path = dir / name;
  std::filesystem::rename(tmp, path);
  return path;
}

OneClickResult one_click_unsubscribe(App& app, const HttpsTarget& target) {
  // Only the public internet is contacted: a header written by a stranger
  // must not make this server reach its own network.
  std::optional<std::string> address = net::public_address_of(target.host);
  if (!address) {
    queue_one_click(app, target);
    return OneClickResult::queued;
  }
  httplib::SSLClient client(target.host, target.port);
  // Pins the connection to the address just checked, so a second DNS lookup cannot lead elsewhere.
  // The host name still serves for the certificate check.
  client.set_hostname_addr_map({{target.host, *address}});
  client.enable_server_certificate_verification(true);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(10, 0);
  client.set_write_timeout(10, 0);
  // A redirect could name a host that has not been checked. It is not followed, and a 3xx answer
  // ends as refused.
  client.set_follow_location(false);
  auto res = client.Post(target.path, kOneClickBody, "application/x-www-form-urlencoded");
  // No response covers failed connections, TLS errors and timeouts; after a read timeout the
  // server may already have received the request.
  if (!res) {
    queue_one_click(app, target);
    return OneClickResult::queued;
  }
  if (res->status >= 200 && res->status < 300) return OneClickResult::sent;
  std::cerr << "workspace-server: one-click unsubscribe answered " << res->status << "\n";
  return OneClickResult::refused;
}

std::optional<MailtoLink> parse_mailto(const std::string& uri) {
  if (lower(uri.substr(0, 7)) != "mailto:") return std::nullopt;
  std::string rest = uri.substr(7);
  auto question = rest.find('?');
  std::string addresses = rest.substr(0, question);
  std::string query = question == std::string::npos ? "" : rest.substr(question + 1);
  MailtoLink link;
  std::size_t start = 0;
  // `<=` lets an empty piece through, as after a trailing comma, where start equals the size and
  // substr() is still valid. Splitting happens before decoding, so "%2C" stays part of an address.
  while (start <= addresses.size()) {
    auto comma = addresses.find(',', start);
    std::string piece =
        addresses.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    auto decoded = percent_decode(piece, false);
    if (!decoded) return std::nullopt;
    std::string normal = normalize_address(*decoded);
    // An unusable recipient is skipped and the others stand; only broken percent-encoding rejects
    // the whole link.
    if (!normal.empty() && !has_control_or_space(normal)) link.to.push_back(normal);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  start = 0;
  while (start < query.size()) {
    auto amp = query.find('&', start);
    std::string pair =
        query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    auto eq = pair.find('=');
    auto key = percent_decode(pair.substr(0, eq), true);
    // A pair without '=' is a key with an empty value. If subject or body is repeated, the last
    // one wins.
    auto value = percent_decode(eq == std::string::npos ? "" : pair.substr(eq + 1), true);
    if (!key || !value) return std::nullopt;
    if (lower(*key) == "subject") link.subject = *value;
    if (lower(*key) == "body") link.body = *value;
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  // A subject is one header line.
  for (char& c : link.subject) {
    // "Hi%0D%0ABcc:x" decodes to a line break before "Bcc"; the break becomes two spaces, so it
    // cannot begin another header.
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (link.to.empty()) return std::nullopt;
  return link;
}

}  // namespace workspace::mailactions
