/*
 * Maps increasing ids to shared host objects under one mutex. Closing removes an object first, so
 * of several callers closing one id a single one gets it, and close() runs with the mutex free.
 */
#include "resources/resource_table.h"

#include <vector>

namespace corvane::resources {

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  const auto rid = next_rid_++;
  objects_.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::find(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  const auto it = objects_.find(rid);
  return it == objects_.end() ? nullptr : it->second;
}

std::shared_ptr<Resource> ResourceTable::take(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  const auto it = objects_.find(rid);
  if (it == objects_.end()) return nullptr;
  auto resource = std::move(it->second);
  objects_.erase(it);
  return resource;
}

bool ResourceTable::close(std::uint32_t rid) {
  auto resource = take(rid);
  if (!resource) return false;
  // take() has released the non-recursive mutex, so a close() that calls back into this table does
  // not deadlock.
  resource->close();
  return true;
}

void ResourceTable::close_all() {
  std::map<std::uint32_t, std::shared_ptr<Resource>> all;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the table in one step; an object added while these are being closed stays
    // in the table.
    all.swap(objects_);
  }
  for (auto& [rid, resource] : all) resource->close();
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return objects_.size();
}

}  // namespace corvane::resources
