#pragma once

// A real IMAP server for tests: Debian's Dovecot, started from a generated
// configuration in a temporary folder, listening on loopback high ports
// (IMAPS, and plain IMAP with STARTTLS) with a generated certificate, serving
// one account from a Maildir the test fills.
//
// Dovecot runs as the current user, in the foreground, in a process group of
// its own. Under root its login and internal processes drop to Debian's
// dovenull and dovecot users and the mail is kept by "nobody" (Dovecot never
// serves mail as root); otherwise everything runs as the current user. The
// whole group is stopped by the destructor, and Dovecot also gets SIGTERM if
// the test process dies first, so no Dovecot outlives its test.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace workspace::testing {

class DovecotServer {
 public:
  DovecotServer();
  ~DovecotServer();
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;

  int imaps_port() const { return imaps_port_; }
  int starttls_port() const { return imap_port_; }
  // The certificate the server presents (self-signed for localhost and 127.0.0.1).
  std::filesystem::path certificate() const { return dir_ / "cert.pem"; }
  static constexpr const char* kUser = "importer@remote.test";
  static constexpr const char* kPassword = "s3cret pass";

  // Adds a message to a folder ("" is the inbox, "Projects/2024" a child
  // folder). Flags are Maildir letters: S seen, F flagged, R answered,
  // D draft, a the keyword $Forwarded. `date` becomes the INTERNALDATE.
  void add_message(const std::string& folder, const std::string& raw, const std::string& flags,
                   std::int64_t date);
  // Makes an empty folder.
  void add_folder(const std::string& folder);

  // Freezes every Dovecot process (SIGSTOP), so a client waits on it, and
  // lets them go on again.
  void pause();
  void resume();

 private:
  void start();
  void stop();
  std::filesystem::path folder_dir(const std::string& folder);
  void own(const std::filesystem::path& p) const;
  std::string log() const;

  std::filesystem::path dir_;
  int imaps_port_ = 0, imap_port_ = 0;
  uid_t mail_uid_ = 0;
  gid_t mail_gid_ = 0;
  pid_t pid_ = 0;  // the master, also the id of the process group
  int sequence_ = 0;
};

}  // namespace workspace::testing
