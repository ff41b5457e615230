#include "update/package_buffer.hpp"

#include <algorithm>
#include <new>

namespace mv {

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
  while (true) {
    cv_.wait(lock, [this] { return published_ > hashed_ || done_; });
    if (abandoned_ || published_ == hashed_) return;  // nothing (more) to hash
    const std::uint8_t* from = base_ + hashed_;
    const std::size_t end = published_;
    const std::size_t length = end - hashed_;
    lock.unlock();
    crypto_generichash_update(&state_, from, length);
    lock.lock();
    hashed_ = end;
    cv_.notify_all();
  }
}

void PackageBuffer::grow_to(std::size_t capacity) {
  if (!hashing_) {
    bytes_.reserve(capacity);
    return;
  }
  // The hasher may be reading the old block: wait until it has caught up.
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return hashed_ == published_; });
  bytes_.reserve(capacity);
  base_ = bytes_.data();
}

void PackageBuffer::reserve(std::size_t bytes) {
  try {
    grow_to(bytes);
  } catch (const std::bad_alloc&) {
    // A capacity hint from the peer that cannot be honoured; the body decides.
  } catch (const std::length_error&) {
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

}  // namespace mv
