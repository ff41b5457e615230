// The one large buffer a download fills: reserved address space, committed as it grows.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/system.hpp"
#include "platform/win32/win32.hpp"

namespace mv::sys {

// Reserved address space is not charged to the system's commit limit; committed pages are.
Result<ReservedBlock> ReservedBlock::reserve(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* mapping = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
  if (!mapping) return std::unexpected(win32::last_error());
  MEMORY_BASIC_INFORMATION info{};
  ReservedBlock block;
  block.mapping_ = mapping;
  block.data_ = static_cast<std::uint8_t*>(mapping);
  block.reserved_ = VirtualQuery(mapping, &info, sizeof info) ? info.RegionSize : bytes;
  block.mapping_size_ = block.reserved_;
  return block;
}

Result<void> ReservedBlock::commit(std::size_t bytes) {
  if (bytes <= committed_) return {};
  if (bytes > reserved_) return std::unexpected(win32::win32_error(ERROR_NOT_ENOUGH_MEMORY));
  constexpr std::size_t kPage = 4096;
  const std::size_t end = std::min((bytes + kPage - 1) / kPage * kPage, reserved_);
  if (!VirtualAlloc(data_ + committed_, end - committed_, MEM_COMMIT, PAGE_READWRITE))
    return std::unexpected(win32::last_error());
  committed_ = end;
  return {};
}

void ReservedBlock::release() {
  if (mapping_) (void)VirtualFree(mapping_, 0, MEM_RELEASE);
  data_ = nullptr;
  mapping_ = nullptr;
  reserved_ = committed_ = mapping_size_ = 0;
}

ReservedBlock::~ReservedBlock() { release(); }

// Large pages need a privilege ordinary users do not hold; the hint is left unused.
void advise_large_buffer(void* data, std::size_t size) {
  (void)data;
  (void)size;
}

// Touches one byte of every page with an atomic "or 0": the page becomes present and
// writable and its content stays as it is, even if a writer is at work on it.
bool prefault_buffer(void* data, std::size_t size) {
  constexpr std::uintptr_t kPage = 4096;
  auto* bytes = static_cast<std::uint8_t*>(data);
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  for (std::uintptr_t p = begin; p < begin + size; p = (p & ~(kPage - 1)) + kPage)
    std::atomic_ref<std::uint8_t>(bytes[p - begin]).fetch_or(0, std::memory_order_relaxed);
  return true;
}

}  // namespace mv::sys
