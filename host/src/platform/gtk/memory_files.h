#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvane::platform {

// An anonymous in-memory file (memfd), closed with its owner.
class MemoryFile {
 public:
  MemoryFile() = default;
  explicit MemoryFile(int fd) : fd_(fd) {}
  ~MemoryFile();
  MemoryFile(MemoryFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  MemoryFile& operator=(MemoryFile&& other) noexcept;
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Makes the file exactly `data` (its size included). False on failure.
  bool write_whole(const std::uint8_t* data, std::size_t size);

 private:
  int fd_ = -1;
};

// Memory files kept for reuse: writing pages a file already holds needs no
// fresh memory, where a new buffer per answer faults in every page of it.
// Spares give their memory back once no file was given back for a while.
// Used from the GLib main loop's thread only.
class MemoryFilePool {
 public:
  MemoryFilePool() = default;
  ~MemoryFilePool();
  MemoryFilePool(const MemoryFilePool&) = delete;
  MemoryFilePool& operator=(const MemoryFilePool&) = delete;

  // A spare file, or a new one; invalid when none can be made.
  MemoryFile take();
  // Keeps `file` for the next take(), up to a few files.
  void give(MemoryFile file);

 private:
  static constexpr std::size_t kSpares = 2;
  static constexpr unsigned kEmptyAfterSeconds = 5;
  void empty_spares();
  std::vector<MemoryFile> spares_;
  unsigned empty_source_ = 0;  // the GLib timeout that empties the spares
};

}  // namespace corvane::platform
