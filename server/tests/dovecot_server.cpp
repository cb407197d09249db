#include "dovecot_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "test_server.h"

namespace workspace::testing {

namespace {

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

DovecotServer::DovecotServer() : dir_(fresh_dir("dovecot")) {
  std::string user, group;
  if (geteuid() == 0) {
    const passwd* pw = getpwnam("nobody");
    if (!pw) throw std::runtime_error("no user nobody");
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
  } else {
    uid_ = geteuid();
    gid_ = getegid();
  }
  user = getpwuid(uid_)->pw_name;
  group = getgrgid(gid_)->gr_name;
  imaps_port_ = free_port();
  imap_port_ = free_port();
  const std::string d = dir_.string();
  std::filesystem::create_directories(dir_ / "run");
  std::filesystem::create_directories(dir_ / "mail");
  std::filesystem::create_directories(dir_ / "home");
  run("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + d + "/key.pem' -out '" + d +
      "/cert.pem' -days 2 -subj /CN=localhost -addext "
      "subjectAltName=DNS:localhost,IP:127.0.0.1 >/dev/null 2>&1");
  write_file(dir_ / "passwd", std::string(kUser) + ":{PLAIN}" + kPassword + "::::::\n");
  write_file(dir_ / "dovecot.conf", R"(base_dir = )" + d + R"(/run
state_dir = )" + d + R"(/run
log_path = )" + d + R"(/dovecot.log
protocols = imap
listen = 127.0.0.1
ssl = required
ssl_cert = <)" + d + R"(/cert.pem
ssl_key = <)" + d + R"(/key.pem
default_internal_user = )" + user + R"(
default_internal_group = )" + group + R"(
default_login_user = )" + user + R"(
first_valid_uid = 1
auth_mechanisms = plain login
mail_location = maildir:)" + d + R"(/mail
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u )" +
                                        d + R"(/passwd
}
userdb {
  driver = static
  args = uid=)" + std::to_string(uid_) +
                                        " gid=" + std::to_string(gid_) + " home=" + d + R"(/home
}
service imap-login {
  chroot =
  inet_listener imap {
    port = )" + std::to_string(imap_port_) +
                                        R"(
  }
  inet_listener imaps {
    port = )" + std::to_string(imaps_port_) +
                                        R"(
    ssl = yes
  }
}
service anvil {
  chroot =
}
namespace inbox {
  inbox = yes
  separator = /
  mailbox Sent {
    special_use = \Sent
  }
  mailbox Spam {
    special_use = \Junk
  }
}
)");
  write_file(dir_ / "mail" / "dovecot-keywords", "0 $Forwarded\n");
  for (const char* sub : {"cur", "new", "tmp"})
    std::filesystem::create_directories(dir_ / "mail" / sub);
  own(dir_);
  std::string start = "/usr/sbin/dovecot -c '" + d + "/dovecot.conf'";
  if (geteuid() == 0) start = "setpriv --reuid=nobody --regid=nogroup --clear-groups " + start;
  run(start);
  for (int i = 0; i < 200 && !(accepts(imaps_port_) && accepts(imap_port_)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

DovecotServer::~DovecotServer() {
  std::ifstream f(dir_ / "run" / "master.pid");
  pid_t pid = 0;
  if (f >> pid && pid > 0) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 200 && kill(pid, 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void DovecotServer::own(const std::filesystem::path& p) const {
  if (geteuid() != 0) return;
  if (chown(p.c_str(), uid_, gid_) != 0) throw std::runtime_error("chown failed");
  if (std::filesystem::is_directory(p)) {
    std::filesystem::permissions(
        p, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
               std::filesystem::perms::others_exec);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(p))
      if (chown(entry.path().c_str(), uid_, gid_) != 0) throw std::runtime_error("chown failed");
  }
}

std::filesystem::path DovecotServer::folder_dir(const std::string& folder) {
  std::filesystem::path dir = dir_ / "mail";
  if (!folder.empty()) {
    std::string name = "." + folder;
    for (char& c : name)
      if (c == '/') c = '.';
    dir /= name;
  }
  for (const char* sub : {"cur", "new", "tmp"}) std::filesystem::create_directories(dir / sub);
  own(dir);
  return dir;
}

void DovecotServer::add_folder(const std::string& folder) {
  folder_dir(folder);
  std::ofstream(dir_ / "mail" / "subscriptions", std::ios::app) << folder << "\n";
  own(dir_ / "mail" / "subscriptions");
}

void DovecotServer::add_message(const std::string& folder, const std::string& raw,
                                const std::string& flags, std::int64_t date) {
  auto dir = folder_dir(folder);
  std::string name =
      std::to_string(date) + ".M" + std::to_string(++sequence_) + "P1.corvane:2," + flags;
  auto path = dir / "cur" / name;
  write_file(path, raw);
  timespec times[2] = {{static_cast<time_t>(date), 0}, {static_cast<time_t>(date), 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
  own(path);
}

}  // namespace workspace::testing
