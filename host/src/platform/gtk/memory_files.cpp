/*
 * Lends out memory-backed files and takes them back for reuse, creating one only when no spare is
 * left. Each valid file given back restarts a timer; when it runs out, the spares are cut to zero
 * length, which frees their memory but keeps their descriptors.
 */
#include "platform/gtk/memory_files.h"

#include <glib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace corvane::platform {

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) ::close(fd_);
}

MemoryFile& MemoryFile::operator=(MemoryFile&& other) noexcept {
  // The old descriptor passes to the other object, whose destructor closes it.
  std::swap(fd_, other.fd_);
  return *this;
}

bool MemoryFile::write_whole(const std::uint8_t* data, std::size_t size) {
  // Resizing first cuts off the tail of longer, earlier content in a reused file.
  if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

MemoryFile MemoryFilePool::take() {
  if (!spares_.empty()) {
    MemoryFile file = std::move(spares_.back());
    spares_.pop_back();
    return file;
  }
  return MemoryFile(::memfd_create("corvane-page-bytes", MFD_CLOEXEC));
}

MemoryFilePool::~MemoryFilePool() {
  // The timer holds a raw pointer to this pool.
  if (empty_source_ != 0) g_source_remove(empty_source_);
}

void MemoryFilePool::give(MemoryFile file) {
  if (!file.valid()) return;
  if (spares_.size() < kSpares) spares_.push_back(std::move(file));
  if (empty_source_ != 0) g_source_remove(empty_source_);
  empty_source_ = g_timeout_add_seconds(
      kEmptyAfterSeconds,
      [](gpointer self) {
        static_cast<MemoryFilePool*>(self)->empty_spares();
        return G_SOURCE_REMOVE;
      },
      this);
}

void MemoryFilePool::empty_spares() {
  // Returning G_SOURCE_REMOVE destroys the source, so its id must not be removed again later.
  empty_source_ = 0;
  for (const MemoryFile& file : spares_) {
    if (::ftruncate(file.fd(), 0) != 0) {
      // Keeps nothing it could not empty.
      spares_.clear();
      return;
    }
  }
}

}  // namespace corvane::platform
