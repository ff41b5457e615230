#include "update/package_buffer.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>

#include "update/download.hpp"

namespace mv::update {
namespace {

// The largest package the buffer takes: address space only, so it costs nothing until
// bytes arrive. Where the system refuses that much, the buffer settles for less.
constexpr std::size_t kMaxPackage = std::size_t{16} << 30;
constexpr std::size_t kMinReservation = std::size_t{64} << 20;
// Memory is committed ahead of the bytes by a step that grows with the package: 1/64 of
// what arrived, at least one large page and at most four. Each commit changes the
// process's memory map, which stalls the helper thread while it makes pages present, so a
// large package takes a few dozen commits instead of a hundred or more; and the buffer
// never holds more than the bytes received + 10 MiB.
constexpr std::size_t kCommitStep = std::size_t{2} << 20;
constexpr std::size_t kMaxCommitAhead = 4 * kCommitStep;
// Below this a package is small enough that page faults do not matter.
constexpr std::size_t kLargeBuffer = std::size_t{4} << 20;
// How much the idle hasher prefaults at a time; small enough to return to hashing soon.
constexpr std::size_t kPrefaultStep = std::size_t{1} << 20;

std::atomic<std::size_t> peak{0};

void note_committed(std::size_t bytes) {
  std::size_t seen = peak.load(std::memory_order_relaxed);
  while (bytes > seen && !peak.compare_exchange_weak(seen, bytes, std::memory_order_relaxed)) {
  }
}

}  // namespace

std::size_t package_memory_peak() { return peak.load(std::memory_order_relaxed); }
void reset_package_memory_peak() { peak.store(0, std::memory_order_relaxed); }

PackageBuffer::PackageBuffer(bool hash_while_receiving) : hashing_(hash_while_receiving) {
  if (hashing_) {
    (void)blake2b_512({});  // initialises libsodium before the thread uses it
    crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
  }
}

PackageBuffer::~PackageBuffer() {
  if (helper_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      abandoned_ = true;
    }
    cv_.notify_all();
    helper_.join();
  }
}

// Reserved when the first byte arrives: an answer without a body costs nothing.
Result<void> PackageBuffer::reserve() {
  Error last;
  for (std::size_t size = kMaxPackage; size >= kMinReservation; size /= 2) {
    auto block = sys::ReservedBlock::reserve(size);
    if (block) {
      block_ = std::move(*block);
      sys::advise_large_buffer(block_.data(), block_.reserved());
      if (hashing_) start_helper();
      return {};
    }
    last = block.error();
  }
  return fail("the package does not fit in memory: " + last.message);
}

// For prehashed signatures a helper thread hashes the bytes as they land and, while it
// has nothing to hash, makes pages present ahead of the receiver. Without a helper the
// receiver hashes as it goes: slower, never wrong. Legacy signatures get no helper: one
// that only makes pages present runs into the receiver on the same large pages, and both
// then pay for zeroing them.
void PackageBuffer::start_helper() {
  try {
    helper_ = std::thread([this] { helper_loop(); });
  } catch (const std::system_error&) {
    inline_hashing_ = hashing_;
  }
}

void PackageBuffer::helper_loop() {
  const std::uint8_t* base = block_.data();  // never moves
  std::unique_lock lock(mutex_);
  while (!abandoned_) {
    if (published_ > hashed_) {
      const std::size_t end = published_;
      const std::size_t from = hashed_;
      lock.unlock();
      crypto_generichash_update(&state_, base + from, end - from);
      lock.lock();
      hashed_ = end;
      continue;
    }
    if (done_) return;
    const std::size_t ahead = std::max(prefaulted_, published_);
    if (can_prefault_ && committed_ >= kLargeBuffer && ahead < committed_) {
      const std::size_t length = std::min(kPrefaultStep, committed_ - ahead);
      lock.unlock();
      const bool ok = sys::prefault_buffer(const_cast<std::uint8_t*>(base) + ahead, length);
      lock.lock();
      prefaulted_ = ahead + length;
      can_prefault_ = ok;
      continue;
    }
    cv_.wait(lock);
  }
}

Result<void> PackageBuffer::append(std::span<const std::uint8_t> chunk) {
  if (chunk.empty()) return {};
  if (!block_.data()) {
    if (auto reserved = reserve(); !reserved) return reserved;
  }
  if (chunk.size() > block_.reserved() - size_) {
    return fail("the package is larger than the " + std::to_string(block_.reserved() >> 20) +
                " MiB the updater can hold");
  }
  const std::size_t need = size_ + chunk.size();
  if (need > block_.committed()) {
    const std::size_t ahead = std::clamp(need / 64, kCommitStep, kMaxCommitAhead);
    const std::size_t target =
        std::min(block_.reserved(), (need + ahead + kCommitStep - 1) / kCommitStep * kCommitStep);
    auto committed = block_.commit(target);
    if (!committed) committed = block_.commit(need);  // a step ahead is a nicety
    if (!committed) return fail("the package does not fit in memory: " + committed.error().message);
    note_committed(block_.committed());
  }
  std::memcpy(block_.data() + size_, chunk.data(), chunk.size());
  size_ = need;
  if (inline_hashing_) {
    crypto_generichash_update(&state_, chunk.data(), chunk.size());
  } else if (helper_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      published_ = size_;
      committed_ = block_.committed();
    }
    cv_.notify_one();
  }
  return {};
}

std::optional<Blake2b512> PackageBuffer::finish() {
  if (!finished_) {
    if (helper_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        done_ = true;
      }
      cv_.notify_all();
      helper_.join();
    }
    finished_ = true;
  }
  if (!hashing_) return std::nullopt;
  Blake2b512 digest;
  crypto_generichash_state copy = state_;
  crypto_generichash_final(&copy, digest.data(), digest.size());
  return digest;
}

PackageBytes PackageBuffer::take() {
  (void)finish();
  const std::size_t size = std::exchange(size_, 0);
  return PackageBytes(std::move(block_), size);
}

}  // namespace mv::update
