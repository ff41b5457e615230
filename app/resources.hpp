#pragma once
// Objects a page names by number between calls. Ids are random 32-bit values, drawn
// again while taken in the same table.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace mv::app {

class Resource {
 public:
  virtual ~Resource() = default;
  virtual std::string_view kind() const = 0;
  // Called once when the entry leaves its table.
  virtual void close() {}
};

class ResourceTable {
 public:
  ResourceTable() = default;
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;
  ~ResourceTable() { clear(); }

  std::uint32_t add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(std::uint32_t id) const;
  // The object under `id` when it is of kind T; else "The resource id <id> is invalid."
  template <class T>
  Result<std::shared_ptr<T>> get_as(std::uint32_t id) const {
    auto r = std::dynamic_pointer_cast<T>(get(id));
    if (!r) return std::unexpected(invalid_id(id));
    return r;
  }
  // Removes and closes; false when absent.
  bool close(std::uint32_t id);
  void clear();
  std::size_t size() const;

  static Error invalid_id(std::uint32_t id) {
    return Error("The resource id " + std::to_string(id) + " is invalid.");
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<Resource>> entries_;
};

}  // namespace mv::app