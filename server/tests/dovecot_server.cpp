/*
 * Runs a private Dovecot IMAP server as a child process, with its certificate, configuration and
 * mail in a temporary directory. The constructor chooses accounts and ports, writes the files and
 * returns only once both ports respond; the destructor stops the process and removes the
 * directory. Tests add folders and messages by writing into the Maildir directly, not over IMAP.
 * The child leads its own process group, so that pausing, resuming and stopping act on Dovecot's
 * helper processes too.
 */
#include "dovecot_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "peer_process.h"
#include "test_server.h"

namespace workspace::testing {

namespace {

// How long Dovecot may take to start answering, and to stop once asked.
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(10);
// Limits each wait for a greeting, so that a server which accepts but stays silent cannot hold up
// the readiness polling.
constexpr int kGreetingTimeoutSeconds = 2;

// Binds to port 0 to let the system choose, then releases the port and returns its number. As it
// is not held, two calls can give the same one.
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

// Returns a connected socket that the caller must close, or -1 if nothing accepts on the port.
int connect_to(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  timeval limit{kGreetingTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// Whether an IMAP server greets on the plain port: its login processes run.
bool greets(int port) {
  int fd = connect_to(port);
  if (fd < 0) return false;
  char buffer[64] = {0};
  auto n = recv(fd, buffer, sizeof buffer - 1, 0);
  close(fd);
  // The length test also covers an error (-1), a closed connection (0) and a greeting cut short.
  return n >= 4 && std::string(buffer, 4) == "* OK";
}

// Used for the TLS port, where the greeting comes only after a handshake, so a completed
// connection is all a plain socket can see.
bool accepts(int port) {
  int fd = connect_to(port);
  if (fd < 0) return false;
  close(fd);
  return true;
}

void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// The configuration shared with the browser tests' Dovecot, with {placeholders} to fill.
std::string configuration_template() {
  const auto path = std::filesystem::path(__FILE__).parent_path() / "fixtures" / "dovecot.conf";
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // An empty template counts as missing, so the mistake is reported here and not as a Dovecot that
  // fails to start.
  if (!in || text.str().empty())
    throw std::runtime_error("no Dovecot template at " + path.string());
  return text.str();
}

std::string filled(std::string text,
                   const std::vector<std::pair<std::string, std::string>>& values) {
  // The search goes on after the inserted text: with "{dir}" found at 5 and a value of 6
  // characters, it resumes at 11. A value containing its own key therefore cannot loop forever.
  for (const auto& [key, value] : values)
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  return text;
}

struct Account {
  std::string name, group;
};

// The lookups return pointers to storage that later calls may overwrite, so the names are copied
// into strings at once.
Account account_of(uid_t uid) {
  const passwd* pw = getpwuid(uid);
  if (!pw) throw std::runtime_error("no user with id " + std::to_string(uid));
  const group* gr = getgrgid(pw->pw_gid);
  if (!gr) throw std::runtime_error("no group for user " + std::string(pw->pw_name));
  return {pw->pw_name, gr->gr_name};
}

// Debian's own unprivileged users for Dovecot, else "nobody".
Account system_account(const char* name) {
  const passwd* pw = getpwnam(name);
  if (!pw) pw = getpwnam("nobody");
  if (!pw) throw std::runtime_error("no user to run Dovecot's processes as");
  return account_of(pw->pw_uid);
}

}  // namespace

DovecotServer::DovecotServer() : dir_(fresh_dir("dovecot")) {
  // Only root can switch users. Otherwise the login, internal and mail roles all fall to the user
  // running the tests.
  const bool root = geteuid() == 0;
  Account internal, login;
  if (root) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) throw std::runtime_error("no user nobody to keep the test mail");
    mail_uid_ = nobody->pw_uid;
    mail_gid_ = nobody->pw_gid;
    internal = system_account("dovecot");
    login = system_account("dovenull");
  } else {
    mail_uid_ = geteuid();
    mail_gid_ = getegid();
    internal = login = account_of(geteuid());
  }
  imaps_port_ = free_port();
  // Drawn again until it differs from the first, since free_port does not hold its ports.
  do imap_port_ = free_port();
  while (imap_port_ == imaps_port_);
  const std::string d = dir_.string();
  std::filesystem::create_directories(dir_ / "run");
  run("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + d + "/key.pem' -out '" + d +
      "/cert.pem' -days 2 -subj /CN=localhost -addext "
      "subjectAltName=DNS:localhost,IP:127.0.0.1 >/dev/null 2>&1");
  write_file(dir_ / "passwd", std::string(kUser) + ":{PLAIN}" + kPassword + "::::::\n");
  write_file(dir_ / "dovecot.conf",
             filled(configuration_template(), {{"{dir}", d},
                                               {"{internal_user}", internal.name},
                                               {"{internal_group}", internal.group},
                                               {"{login_user}", login.name},
                                               {"{mail_uid}", std::to_string(mail_uid_)},
                                               {"{mail_gid}", std::to_string(mail_gid_)},
                                               {"{imap_port}", std::to_string(imap_port_)},
                                               {"{imaps_port}", std::to_string(imaps_port_)}}));
  for (const char* sub : {"home", "mail", "mail/cur", "mail/new", "mail/tmp"}) {
    std::filesystem::create_directories(dir_ / sub);
    own(dir_ / sub);
  }
  // Gives keyword number 0 the name $Forwarded. In Maildir file names that keyword is the letter
  // "a", so a message added with that flag shows up as forwarded.
  write_file(dir_ / "mail" / "dovecot-keywords", "0 $Forwarded\n");
  own(dir_ / "mail" / "dovecot-keywords");
  try {
    start();
  } catch (...) {
    // The destructor does not run when a constructor throws, so the process and the directory are
    // cleaned up here. The error_code keeps a failed removal from replacing the original
    // exception.
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    throw;
  }
}

DovecotServer::~DovecotServer() {
  stop();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void DovecotServer::start() {
  // Both paths are built before the fork, because the child must not allocate memory.
  const std::string conf = (dir_ / "dovecot.conf").string();
  const std::string out = (dir_ / "dovecot.out").string();
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("could not start Dovecot");
  if (pid_ == 0) {
    // Only async-signal-safe calls until exec: the test process has threads.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before prctl took effect, and then no signal would come. A changed
    // parent id reveals that.
    if (getppid() != parent) _exit(127);
    // The descriptor closes itself on exec, while the copies made by dup2 stay open as Dovecot's
    // output.
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
    }
    // -F keeps Dovecot in the foreground, so pid_ remains the id of its main process.
    execl("/usr/sbin/dovecot", "dovecot", "-F", "-c", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Done in the parent as well as in the child, so the group exists whichever of them runs first.
  setpgid(pid_, pid_);
  wait_until_ready(
      pid_, "Dovecot", [&] { return greets(imap_port_) && accepts(imaps_port_); },
      [&] { return log(); }, kStartTimeout);
}

void DovecotServer::stop() {
  if (pid_ <= 0) return;
  // A paused peer is woken first, so that it can hear the request to end.
  kill(-pid_, SIGCONT);
  // Ends the whole group, giving it kStopTimeout to finish.
  stop_group(pid_, kStopTimeout);
}

// Stops the processes without closing their connections, so a client meets a server that has gone
// silent, not one that hung up.
void DovecotServer::pause() {
  if (pid_ > 0) kill(-pid_, SIGSTOP);
}

void DovecotServer::resume() {
  if (pid_ > 0) kill(-pid_, SIGCONT);
}

std::string DovecotServer::log() const {
  std::stringstream text;
  for (const char* name : {"dovecot.out", "dovecot.log"}) {
    std::ifstream f(dir_ / name);
    text << f.rdbuf();
  }
  return text.str();
}

// Under root the mail belongs to the user Dovecot serves it as.
void DovecotServer::own(const std::filesystem::path& p) const {
  if (geteuid() != 0) return;
  if (chown(p.c_str(), mail_uid_, mail_gid_) != 0) throw std::runtime_error("chown failed");
}

// Maps a folder to its Maildir directory, creating it if needed: "Work/2026" becomes ".Work.2026"
// under mail, and an empty name means the inbox, which is mail itself.
std::filesystem::path DovecotServer::folder_dir(const std::string& folder) {
  std::filesystem::path dir = dir_ / "mail";
  if (!folder.empty()) {
    std::string name = "." + folder;
    for (char& c : name)
      if (c == '/') c = '.';
    dir /= name;
  }
  // "tmp" is created last, so its presence shows that the other directories were made too.
  if (!std::filesystem::exists(dir / "tmp")) {
    std::filesystem::create_directories(dir);
    own(dir);
    for (const char* sub : {"cur", "new", "tmp"}) {
      std::filesystem::create_directories(dir / sub);
      own(dir / sub);
    }
  }
  return dir;
}

void DovecotServer::add_folder(const std::string& folder) {
  folder_dir(folder);
  // Appends one name per line, in the form the caller gave and not the dotted directory name.
  std::ofstream(dir_ / "mail" / "subscriptions", std::ios::app) << folder << "\n";
  own(dir_ / "mail" / "subscriptions");
}

void DovecotServer::add_message(const std::string& folder, const std::string& raw,
                                const std::string& flags, std::int64_t date) {
  auto dir = folder_dir(folder);
  // Date 1700000000, sequence 1 and flags "S" give "1700000000.M1P1.corvane:2,S". The counter
  // keeps names apart when dates are equal, and the flags follow ":2," as Maildir requires.
  std::string name =
      std::to_string(date) + ".M" + std::to_string(++sequence_) + "P1.corvane:2," + flags;
  auto path = dir / "cur" / name;
  write_file(path, raw);
  // Dovecot takes a Maildir message's received date from the file's modification time, so both
  // times are set to `date`.
  timespec times[2] = {{static_cast<time_t>(date), 0}, {static_cast<time_t>(date), 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
  own(path);
}

}  // namespace workspace::testing
