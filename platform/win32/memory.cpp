// Hints for the one large buffer a download fills.
#include <atomic>
#include <cstdint>

#include "platform/system.hpp"

namespace mv::sys {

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
