/*
 * Reserves address space with no access, starting on a 2 MiB boundary, and makes a growing prefix
 * of it readable and writable; release unmaps the whole mapping. Two helpers advise the kernel
 * about buffers kept elsewhere: one asks for large pages, the other fills in their pages up front.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/system.hpp"

namespace mv::sys {
namespace {

// The size of a large page: a block starts on such a boundary so that its pages can be
// large ones.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// Rounds n up to a multiple of to; round_up(5000, 4096) gives 8192.
std::uintptr_t round_up(std::uintptr_t n, std::uintptr_t to) { return (n + to - 1) / to * to; }

}  // namespace

// Address space mapped without access is not charged to the system's commit limit; only
// the part made writable is.
Result<ReservedBlock> ReservedBlock::reserve(std::size_t bytes) {
  // A zero request still reserves one large page, and the cap keeps the rounding and the extra
  // large page below from overflowing.
  if (bytes == 0) bytes = 1;
  if (bytes > SIZE_MAX / 2) return std::unexpected(os_error(ENOMEM));
  const std::size_t size = round_up(bytes, kLargePage);
  // One extra large page guarantees an aligned start with size bytes after it: asking for 3 MiB
  // maps 6 MiB and uses 4 MiB of it.
  const std::size_t mapping_size = size + kLargePage;
  void* mapping = mmap(nullptr, mapping_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return std::unexpected(last_os_error());
  ReservedBlock block;
  block.mapping_ = mapping;
  block.mapping_size_ = mapping_size;
  block.data_ = reinterpret_cast<std::uint8_t*>(
      round_up(reinterpret_cast<std::uintptr_t>(mapping), kLargePage));
  block.reserved_ = size;
  return block;
}

Result<void> ReservedBlock::commit(std::size_t bytes) {
  // Commitment only grows; its end is rounded up to whole system pages and clamped to the
  // reservation.
  if (bytes <= committed_) return {};
  if (bytes > reserved_) return std::unexpected(os_error(ENOMEM));
  const std::size_t end = std::min<std::size_t>(round_up(bytes, page_size()), reserved_);
  if (mprotect(data_ + committed_, end - committed_, PROT_READ | PROT_WRITE) != 0)
    return std::unexpected(last_os_error());
  committed_ = end;
  return {};
}

void ReservedBlock::release() {
  if (mapping_) (void)munmap(mapping_, mapping_size_);
  data_ = nullptr;
  mapping_ = nullptr;
  reserved_ = committed_ = mapping_size_ = 0;
}

ReservedBlock::~ReservedBlock() { release(); }

void advise_large_buffer(void* data, std::size_t size) {
  constexpr std::uintptr_t kPage = 4096;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // Only whole 4096-byte pages inside the buffer are advised: the start rounds up and the end
  // rounds down.
  const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = (begin + size) & ~(kPage - 1);
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

bool prefault_buffer(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::uintptr_t kPage = 4096;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = begin & ~(kPage - 1);
  return madvise(reinterpret_cast<void*>(first), begin + size - first, MADV_POPULATE_WRITE) == 0;
#else
  (void)data;
  (void)size;
  return false;
#endif
}

}  // namespace mv::sys
