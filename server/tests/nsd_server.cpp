/*
 * Runs one NSD process at a time out of a fresh directory that holds its config, zone files, keys
 * and output. The constructor picks a port, writes a config without zones and starts the server.
 * Each set_zone() call then writes the zone file, signs it if asked, rewrites the config from
 * zones_ and restarts the process on the same port, so an address given out earlier stays valid. A
 * running server has to be stopped before start() is called again, because pid_ can hold just one
 * process.
 */
#include "nsd_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "peer_process.h"
#include "test_server.h"

namespace workspace::testing {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(10);

// A port free for both UDP and TCP on loopback.
int free_dns_port() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the kernel picks a free UDP port. getsockname() reads the
    // number back, and the TCP bind below tries the same one while the UDP socket still holds it.
    // If TCP has it in use, the next attempt gets a new number.
    bind(udp, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(udp, reinterpret_cast<sockaddr*>(&addr), &len);
    int tcp = socket(AF_INET, SOCK_STREAM, 0);
    bool ok = bind(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(tcp);
    close(udp);
    if (ok) return ntohs(addr.sin_port);
  }
  throw std::runtime_error("no free port for DNS");
}

bool answers_tcp(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + command);
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose() waits for the command to end, so its files are complete when run() returns. Callers
  // add 2>&1 so that error text ends up in the exception too.
  if (pclose(p) != 0) throw std::runtime_error(command + " failed: " + out);
  return out;
}

}  // namespace

NsdServer::NsdServer() : dir_(fresh_dir("nsd")), port_(free_dns_port()) {
  // Creates the anchor file empty, so the path exists even before a zone is signed; set_zone()
  // appends to it.
  std::ofstream(trust_anchor()) << "";
  write_config();
  start();
}

NsdServer::~NsdServer() {
  // NSD keeps its state and output in dir_, so it must end before the directory goes. The
  // error_code overload keeps a failed removal from throwing out of the destructor.
  stop();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void NsdServer::write_config() {
  std::ofstream conf(dir_ / "nsd.conf");
  std::string d = dir_.string();
  conf << "server:\n"
       << "  ip-address: 127.0.0.1@" << port_ << "\n"
       << "  port: " << port_ << "\n"
       << "  do-ip6: no\n"
       << "  username: \"\"\n"
       << "  chroot: \"\"\n"
       << "  zonesdir: \"" << d << "\"\n"
       << "  pidfile: \"" << d << "/nsd.pid\"\n"
       << "  database: \"\"\n"
       << "  xfrdfile: \"" << d << "/xfrd.state\"\n"
       << "  zonelistfile: \"" << d << "/zone.list\"\n"
       << "  xfrdir: \"" << d << "\"\n"
       << "  server-count: 1\n"
       << "  tcp-count: 20\n"
       << "  verbosity: 1\n"
       << "remote-control:\n  control-enable: no\n";
  for (const auto& [zone, is_signed] : zones_)
    conf << "zone:\n  name: " << zone << "\n  zonefile: \"" << zone
         << (is_signed ? ".zone.signed" : ".zone") << "\"\n";
}

void NsdServer::set_zone(const std::string& zone, const std::string& records, bool sign) {
  std::ostringstream text;
  // serial_ is raised before use, so the first zone text gets serial 2 and each later one, for
  // whichever zone, a higher number.
  text << "$ORIGIN " << zone << ".\n$TTL 1\n"
       << "@ SOA ns." << zone << ". hostmaster." << zone << ". " << ++serial_
       << " 3600 600 86400 1\n"
       << "@ NS ns." << zone << ".\n"
       << "ns A 127.0.0.1\n"
       << records << "\n";
  auto file = dir_ / (zone + ".zone");
  std::ofstream(file) << text.str();
  if (sign) {
    std::string base = (dir_ / ("K" + zone)).string();
    // The key is made once per zone and its base name kept in the .keyname file. Later calls sign
    // with the same key, and its record enters the anchor file just once.
    if (!std::filesystem::exists(dir_ / (zone + ".keyname"))) {
      std::string name =
          run("cd '" + dir_.string() + "' && ldns-keygen -a ECDSAP256SHA256 -k " + zone + " 2>&1");
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
      std::ofstream(dir_ / (zone + ".keyname")) << name;
      std::ifstream key(dir_ / (name + ".key"));
      std::ofstream(trust_anchor(), std::ios::app) << key.rdbuf() << "\n";
    }
    std::string name;
    std::getline(std::ifstream(dir_ / (zone + ".keyname")), name);
    run("cd '" + dir_.string() + "' && ldns-signzone -n " + zone + ".zone " + name + " 2>&1");
  }
  // write_config() reads zones_, so the entry must be set first; the restart then makes NSD load
  // the new config and zone.
  zones_[zone] = sign;
  write_config();
  stop();
  start();
}

void NsdServer::start() {
  // Both paths are built before fork() because allocating memory in the child would not be
  // async-signal-safe.
  const std::string conf = (dir_ / "nsd.conf").string();
  const std::string out = (dir_ / "nsd.out").string();
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("could not start NSD");
  if (pid_ == 0) {
    // Only async-signal-safe calls until exec: the test process has threads.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl() took effect, no death signal would come; a changed parent
    // pid reveals that case.
    if (getppid() != parent) _exit(127);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
    }
    execl("/usr/sbin/nsd", "nsd", "-d", "-c", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Parent and child both set the group, so it exists whichever runs first, and stop_group() can
  // signal it by negative pid.
  setpgid(pid_, pid_);
  wait_until_ready(
      pid_, "NSD", [&] { return answers_tcp(port_); }, [&] { return log(); }, kStartTimeout);
}

void NsdServer::stop() { stop_group(pid_, kStopTimeout); }

std::string NsdServer::log() const {
  std::ifstream in(dir_ / "nsd.out");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace workspace::testing
