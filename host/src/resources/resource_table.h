#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace corvane::resources {

// A host object that the page holds by number.
class Resource {
 public:
  virtual ~Resource() = default;
  // Called once when the page (or the host) releases the object.
  virtual void close() {}
};

// Host objects by resource id ("rid"). Thread-safe. Ids start at 1 and are
// never reused while the host runs.
class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<Resource> resource);

  template <typename T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    return std::dynamic_pointer_cast<T>(find(rid));
  }
  std::shared_ptr<Resource> find(std::uint32_t rid) const;
  // Removes the object without closing it; nullptr when unknown.
  std::shared_ptr<Resource> take(std::uint32_t rid);
  // Removes and closes; false when the id is unknown.
  bool close(std::uint32_t rid);
  // Closes every object (the host is shutting down).
  void close_all();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_rid_ = 1;
  std::map<std::uint32_t, std::shared_ptr<Resource>> objects_;
};

}  // namespace corvane::resources
