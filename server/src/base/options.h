#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/limits.h"

namespace workspace {

// Command-line settings of the server.
struct ServerOptions {
  std::string http_listen = "127.0.0.1:8480";  // plain HTTP, for a browser on localhost
  std::string https_listen;                    // HTTPS for the desktop host; empty = off
  std::string data_dir = ".data";
  std::string dist_dir;                 // built interface to serve; empty serves none
  std::string public_url;               // base URL handed to clients; empty = from the Host header
  std::string seed = "none";            // "demo" or "none"
  std::int64_t access_token_ttl = 900;  // seconds
  std::uint64_t transfer_max_bytes = limits::kMaxTransferSize;
  std::uint64_t transfer_quota_bytes = limits::kTransferQuotaPerUser;
  // Mail imports may reach servers on loopback, link-local and private
  // networks (tests, closed networks); refused by default.
  bool allow_private_imports = false;
  // --extra-ca-file (also --import-ca-file): certificates trusted besides the
  // system store for outgoing TLS (mail imports, MTA-STS policies).
  std::string import_ca_file;
  // Receiving mail servers whose Authentication-Results fields are believed;
  // a field from anyone else is only a claim of the sender's.
  std::vector<std::string> trusted_authserv_ids;
  // The longest a request waits for the database before it is answered 503.
  std::int64_t database_wait_ms = 10'000;
};

// The flags, as printed by --help.
std::string usage_text();

// Parses argv; returns an error text on bad input.
std::optional<std::string> parse_options(const std::vector<std::string>& args, ServerOptions& out);

// Splits "HOST:PORT" ("[::1]:8443" for IPv6). Nothing when malformed.
std::optional<std::pair<std::string, int>> split_listen(const std::string& value);

}  // namespace workspace
