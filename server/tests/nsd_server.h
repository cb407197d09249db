#pragma once

// A real authoritative DNS server for tests: Debian's NSD, serving zones the
// test writes, on a free loopback port (UDP and TCP), in the foreground, in a
// process group of its own that the destructor stops (and that gets SIGTERM
// if the test process dies first). A zone may be DNSSEC-signed with ldns
// (ldnsutils); trust_anchor() then holds its key for validating resolvers.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

namespace workspace::testing {

class NsdServer {
 public:
  NsdServer();
  ~NsdServer();
  NsdServer(const NsdServer&) = delete;
  NsdServer& operator=(const NsdServer&) = delete;

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The DNSKEY records of the signed zones, as a trust-anchor file.
  std::filesystem::path trust_anchor() const { return dir_ / "anchors.key"; }

  // Sets a zone's records (zone-file lines relative to the zone's origin; the
  // SOA and NS records are added) and serves them from then on. A signed zone
  // keeps its key across changes.
  void set_zone(const std::string& zone, const std::string& records, bool sign = false);

 private:
  void write_config();
  void start();
  void stop();
  std::string log() const;

  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = 0;
  std::map<std::string, bool> zones_;  // name -> signed
  int serial_ = 1;
};

}  // namespace workspace::testing
