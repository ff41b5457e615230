#include "update/package_buffer.hpp"

#include <algorithm>
#include <new>

#include "platform/system.hpp"

namespace mv::update {
namespace {

// Below this a package is small enough that page faults do not matter.
constexpr std::size_t kLargeBuffer = 4u << 20;
// How much the idle hasher prefaults at a time; small enough to return to hashing soon.
constexpr std::size_t kPrefaultStep = 2u << 20;

}  // namespace

PackageBuffer::PackageBuffer(bool hash_while_receiving) : hashing_(hash_while_receiving) {
  if (hashing_) {
    (void)blake2b_512({});  // initialises libsodium before the thread uses it
    crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
    hasher_ = std::thread([this] { hash_loop(); });
  }
}

PackageBuffer::~PackageBuffer() {
  if (hasher_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      abandoned_ = true;
    }
    cv_.notify_all();
    hasher_.join();
  }
}

void PackageBuffer::hash_loop() {
  std::unique_lock lock(mutex_);
  while (!abandoned_) {
    if (published_ > hashed_) {
      const std::uint8_t* from = base_ + hashed_;
      const std::size_t end = published_;
      const std::size_t length = end - hashed_;
      lock.unlock();
      crypto_generichash_update(&state_, from, length);
      lock.lock();
      hashed_ = end;
      cv_.notify_all();
      continue;
    }
    if (done_) return;
    const std::size_t ahead = std::max(prefaulted_, published_);
    if (can_prefault_ && ahead < stable_end_) {
      const std::size_t length = std::min(kPrefaultStep, stable_end_ - ahead);
      auto* from = const_cast<std::uint8_t*>(base_) + ahead;
      prefaulting_ = true;
      lock.unlock();
      const bool ok = sys::prefault_buffer(from, length);
      lock.lock();
      prefaulting_ = false;
      prefaulted_ = ahead + length;
      can_prefault_ = ok;
      cv_.notify_all();
      continue;
    }
    cv_.wait(lock);
  }
}

void PackageBuffer::grow_to(std::size_t capacity) {
  if (hashing_) {
    // The hasher may be using the old block: wait until it is idle.
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return hashed_ == published_ && !prefaulting_; });
    stable_end_ = 0;
    bytes_.reserve(capacity);
    base_ = bytes_.data();
  } else {
    bytes_.reserve(capacity);
  }
  if (bytes_.capacity() >= kLargeBuffer) sys::advise_large_buffer(bytes_.data(), bytes_.capacity());
}

void PackageBuffer::reserve(std::size_t bytes) {
  try {
    grow_to(bytes);
  } catch (const std::bad_alloc&) {
    return;  // a capacity hint from the peer that cannot be honoured; the body decides
  } catch (const std::length_error&) {
    return;
  }
  if (hashing_ && bytes_.capacity() >= kLargeBuffer) {
    {
      std::lock_guard lock(mutex_);
      stable_end_ = bytes_.capacity();
      prefaulted_ = 0;
    }
    cv_.notify_all();
  }
}

void PackageBuffer::append(std::span<const std::uint8_t> chunk) {
  if (bytes_.capacity() - bytes_.size() < chunk.size()) {
    grow_to(std::max(bytes_.size() + chunk.size(), bytes_.capacity() * 2));
  }
  bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
  if (hashing_) {
    {
      std::lock_guard lock(mutex_);
      base_ = bytes_.data();
      published_ = bytes_.size();
    }
    cv_.notify_all();
  }
}

std::optional<Blake2b512> PackageBuffer::finish() {
  if (!hashing_) return std::nullopt;
  if (!finished_) {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    hasher_.join();
    finished_ = true;
  }
  Blake2b512 digest;
  crypto_generichash_state copy = state_;
  crypto_generichash_final(&copy, digest.data(), digest.size());
  return digest;
}

}  // namespace mv::update