#pragma once

// Settings of the lookups the server makes itself (domain verification and
// the deliverability checks): which DNS server to ask, which DNSSEC trust
// anchors to validate with, and the port of MTA-STS policy hosts. Filled once
// from the command line (parse_options) before the server starts and only
// read afterwards; tests set them before they start a server.

#include <string>

namespace workspace {

struct NetworkOptions {
  std::string dns_server;        // "HOST:PORT"; empty = the system resolver
  std::string dns_trust_anchor;  // empty = the root key when installed
  int mta_sts_port = 443;        // tests serve their policy hosts elsewhere
};

NetworkOptions& network_options();

}  // namespace workspace
