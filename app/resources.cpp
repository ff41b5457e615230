/*
 * Keeps objects under random 32-bit ids, one map per table behind its own mutex. Resource::close
 * runs outside the lock once an entry leaves the table.
 */
#include "app/resources.hpp"

#include <cstring>
#include <vector>

#include "platform/system.hpp"

namespace mv::app {

namespace {
std::uint32_t random_id() {
  std::uint8_t b[4] = {};
  (void)sys::secure_random(b);
  std::uint32_t v;
  std::memcpy(&v, b, 4);
  return v;
}
}  // namespace

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  std::uint32_t id = random_id();
  while (entries_.contains(id)) id = random_id();
  entries_.emplace(id, std::move(resource));
  return id;
}

std::shared_ptr<Resource> ResourceTable::get(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::uint32_t id) {
  std::shared_ptr<Resource> r;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    r = std::move(it->second);
    entries_.erase(it);
  }
  r->close();  // outside the lock: closing may take time or touch other tables
  return true;
}

void ResourceTable::clear() {
  std::map<std::uint32_t, std::shared_ptr<Resource>> taken;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the table under the lock, so entries added while the taken ones close go
    // into the fresh map and stay.
    taken.swap(entries_);
  }
  for (auto& [id, r] : taken) r->close();
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace mv::app
