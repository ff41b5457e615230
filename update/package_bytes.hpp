#pragma once
// A downloaded package's bytes: one block of memory that grew in place as they arrived.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "platform/system.hpp"

namespace mv::update {

class PackageBytes {
 public:
  PackageBytes() = default;
  PackageBytes(sys::ReservedBlock block, std::size_t size)
      : block_(std::move(block)), size_(size) {}

  const std::uint8_t* data() const { return block_.data(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size_; }
  operator std::span<const std::uint8_t>() const { return {data(), size_}; }

 private:
  sys::ReservedBlock block_;
  std::size_t size_ = 0;
};

}  // namespace mv::update
