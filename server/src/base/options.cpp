/*
 * Turns the command line into settings, one flag at a time from left to right. Most values land in
 * the caller's ServerOptions, while the AI and DNS flags write to process-wide objects reached
 * through ai_options() and network_options(). Parsing stops at the first bad flag and returns its
 * error text, and what earlier flags stored stays stored. Number and address checks go through
 * parse_int and split_listen, so a value with trailing characters is refused rather than cut
 * short.
 */
#include "base/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/ai_options.h"
#include "base/network_options.h"

namespace workspace {

// The function-local static gives the process one instance, so a flag parsed here is seen by later
// callers without passing ServerOptions around.
AiOptions& ai_options() {
  static AiOptions options;
  return options;
}

namespace {
// Accepts a whole decimal number or nothing. from_chars skips no blanks and takes no plus sign,
// and the pointer check refuses leftovers: "900" gives 900, while "900s", "" and a number beyond
// 64 bits give nothing. A minus sign is accepted, so callers check the range.
std::optional<std::int64_t> parse_int(const std::string& text) {
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}
}  // namespace

// The defaults in this text are typed by hand. A changed default in ServerOptions or in limits has
// to be changed here too.
std::string usage_text() {
  return R"(Usage: workspace-server [FLAGS]

  --http-listen HOST:PORT   plain HTTP for a browser on this machine (port 0: any free
                            port; default 127.0.0.1:8480)
  --https-listen HOST:PORT  HTTPS for the desktop host; certificates in <data>/tls (default off)
  --data DIR                data folder: database, keys, TLS files, outbox (default .data)
  --dist DIR                built interface to serve (default none)
  --public-url URL          base URL handed to clients (default: from the connection)
  --seed demo|none          create the demo tenant and accounts (default none)
  --access-token-ttl S      access-token lifetime in seconds (default 900)
  --transfer-max-bytes N    largest file a transfer link takes (default 2 GiB)
  --transfer-quota-bytes N  what one user's unexpired transfer links may hold (default 10 GiB)
  --allow-private-imports   let mail imports reach servers on loopback and private networks
  --extra-ca-file FILE      trust these certificates besides the system's for outgoing TLS
                            (mail imports, MTA-STS policies)
  --import-ca-file FILE     the same as --extra-ca-file
  --dns-server HOST:PORT    ask only this DNS server (UDP and TCP; default: the system's)
  --dns-trust-anchor FILE   DNSSEC trust anchors for the security checks (default: the root key)
  --allow-private-ai        let AI providers be on loopback and private networks (a local Ollama)
  --trust-authserv-id ID    believe the Authentication-Results fields that the receiving
                            mail server ID adds (repeat for several; default: believe none)
  --database-wait-ms N      longest a request waits for the database before it is
                            answered 503 (default 10000)
  --help                    print this help and exit
)";
}

std::optional<std::pair<std::string, int>> split_listen(const std::string& value) {
  // The last colon separates the port, because an IPv6 host has colons of its own. "[::1]:8443"
  // splits at index 5 into "[::1]" and 8443, and the brackets are then dropped to leave "::1".
  auto colon = value.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string host = value.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  auto port = parse_int(value.substr(colon + 1));
  // The range is checked while the port is still 64 bits wide, so 99999 is refused before the
  // narrowing cast. Port 0 passes; a caller that can't use it must refuse it. The empty host is
  // tested again here because "[]:80" becomes empty only once its brackets are gone.
  if (!port || *port < 0 || *port > 65535 || host.empty()) return std::nullopt;
  return std::make_pair(host, static_cast<int>(*port));
}

std::optional<std::string> parse_options(const std::vector<std::string>& args, ServerOptions& out) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // Takes the argument after the flag and moves the loop past it. It must run only once the
    // flag's name has matched, which the && in the conditions below ensures; otherwise it would
    // swallow the next flag.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    std::optional<std::string> v;
    if (flag == "--http-listen" && (v = value())) {
      if (!split_listen(*v)) return "--http-listen needs HOST:PORT, got " + *v;
      out.http_listen = *v;
    } else if (flag == "--https-listen" && (v = value())) {
      if (!split_listen(*v)) return "--https-listen needs HOST:PORT, got " + *v;
      out.https_listen = *v;
    } else if (flag == "--data" && (v = value())) {
      out.data_dir = *v;
    } else if (flag == "--dist" && (v = value())) {
      out.dist_dir = *v;
    } else if (flag == "--public-url" && (v = value())) {
      std::string url = *v;
      while (!url.empty() && url.back() == '/') url.pop_back();
      if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        return "--public-url must start with http:// or https://";
      }
      out.public_url = url;
    } else if (flag == "--seed" && (v = value())) {
      if (*v != "demo" && *v != "none") return "--seed takes demo or none";
      out.seed = *v;
    } else if (flag == "--access-token-ttl" && (v = value())) {
      auto n = parse_int(*v);
      if (!n || *n < 1) return "--access-token-ttl takes a positive number of seconds";
      out.access_token_ttl = *n;
    } else if ((flag == "--transfer-max-bytes" || flag == "--transfer-quota-bytes") &&
               (v = value())) {
      auto n = parse_int(*v);
      // Requiring at least 1 also makes the cast to unsigned below keep the value: a negative
      // number never reaches it.
      if (!n || *n < 1) return flag + " takes a positive number of bytes";
      (flag == "--transfer-max-bytes" ? out.transfer_max_bytes : out.transfer_quota_bytes) =
          static_cast<std::uint64_t>(*n);
    } else if (flag == "--database-wait-ms" && (v = value())) {
      auto n = parse_int(*v);
      if (!n || *n < 1) return "--database-wait-ms takes a positive number of milliseconds";
      out.database_wait_ms = *n;
    } else if (flag == "--allow-private-imports") {
      out.allow_private_imports = true;
    } else if (flag == "--allow-private-ai") {
      ai_options().allow_private = true;
    } else if ((flag == "--extra-ca-file" || flag == "--import-ca-file") && (v = value())) {
      out.import_ca_file = *v;
    } else if (flag == "--dns-server" && (v = value())) {
      // Unlike the listen flags, port 0 is refused, since a query needs a definite port to go to.
      if (!split_listen(*v) || split_listen(*v)->second == 0)
        return "--dns-server needs HOST:PORT, got " + *v;
      network_options().dns_server = *v;
    } else if (flag == "--dns-trust-anchor" && (v = value())) {
      network_options().dns_trust_anchor = *v;
    } else if (flag == "--trust-authserv-id" && (v = value())) {
      // The unsigned char parameter matters: isalnum is undefined for negative values, which bytes
      // above 0x7f can be as plain char.
      bool name = !v->empty() && std::all_of(v->begin(), v->end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == '_';
      });
      if (!name) return "--trust-authserv-id takes a mail server's name, got " + *v;
      // This flag adds to a list, whereas repeating one of the other value flags replaces the
      // earlier value.
      out.trusted_authserv_ids.push_back(*v);
    } else {
      // A known flag at the end of the line with no value also arrives here, because its condition
      // fails when value() returns nothing.
      return "unknown or incomplete option: " + flag;
    }
  }
  return std::nullopt;
}

}  // namespace workspace
