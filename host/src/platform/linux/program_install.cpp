
/*
 * Replaces a program file by writing the new bytes to a temporary file in the same folder and
 * renaming it over the target. A guard object owns the descriptor and the temporary name, so an
 * exception at any step before the rename closes and deletes the file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/program_install.h"

namespace corvane::platform {
namespace {

[[noreturn]] void fail(const std::string& what, int error) {
  throw InstallError(what + ": " + std::strerror(error));
}

// Closes a descriptor and, unless released, removes the temporary file.
class TempFile {
 public:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Gives up the descriptor before closing it, so the destructor can't close it twice when a
  // failed close throws; the path stays set and the file is still removed.
  void close_checked() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail("cannot finish writing the update", errno);
  }
  void keep() { path_.clear(); }

 private:
  int fd_;
  std::string path_;
};

void write_all(int fd, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    const auto n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write the update", errno);
    }
    // A write may take fewer bytes than asked: after 4 of 10, the loop goes on with the last 6.
    data = data.subspan(static_cast<std::size_t>(n));
  }
}

}  // namespace

void install_program(const std::filesystem::path& target, std::span<const std::uint8_t> package) {
  if (package.empty()) throw InstallError("the update package is empty");

  struct stat installed {};
  if (::stat(target.c_str(), &installed) != 0) fail("cannot find the installed program", errno);
  if (!S_ISREG(installed.st_mode))
    throw InstallError("the installed program is not a regular file");

  const auto dir = target.parent_path();
  // For /opt/app/tool this gives /opt/app/.tool.update-XXXXXX, and mkstemp fills in the X's in
  // place. The same folder keeps the rename within one file system.
  std::string pattern = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) fail("cannot create the update file beside the program", errno);
  TempFile temp(fd, pattern);

  write_all(temp.fd(), package);
  // mkstemp creates the file for its owner only; the mask drops the file type bits, so 0100755
  // becomes 0755.
  if (::fchmod(temp.fd(), installed.st_mode & 07777) != 0) {
    fail("cannot set the update's permissions", errno);
  }
  if (::fsync(temp.fd()) != 0) fail("cannot flush the update to disk", errno);
  temp.close_checked();

  if (::rename(temp.path().c_str(), target.c_str()) != 0) fail("cannot replace the program", errno);
  // The temporary name is gone after the rename, so the destructor has nothing left to remove.
  temp.keep();

  // Make the rename itself durable.
  const int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
}

}  // namespace corvane::platform
