#pragma once
// The buffer a package downloads into. For prehashed signatures it also feeds the bytes
// to BLAKE2b-512 on a helper thread as they arrive, so that hashing overlaps receiving
// and the digest is ready when the body ends.
#include <sodium.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "update/minisign.hpp"

namespace mv::update {

class PackageBuffer {
 public:
  explicit PackageBuffer(bool hash_while_receiving);
  ~PackageBuffer();
  PackageBuffer(const PackageBuffer&) = delete;
  PackageBuffer& operator=(const PackageBuffer&) = delete;

  // A capacity hint (the announced length); an allocation failure is ignored and the
  // buffer grows as needed.
  void reserve(std::size_t bytes);
  void append(std::span<const std::uint8_t> chunk);
  // Ends the stream: waits for the hasher and returns the digest (when hashing).
  std::optional<Blake2b512> finish();
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  void hash_loop();
  void grow_to(std::size_t capacity);

  std::vector<std::uint8_t> bytes_;
  bool hashing_;
  crypto_generichash_state state_{};
  std::thread hasher_;
  std::mutex mutex_;
  std::condition_variable cv_;

  // Guarded by mutex_. The hasher reads [hashed_, published_) at base_ without holding
  // the lock; the receiver writes only beyond published_ and moves the block only while
  // the hasher is idle (hashed_ == published_ and not prefaulting).
  const std::uint8_t* base_ = nullptr;
  std::size_t published_ = 0;
  std::size_t hashed_ = 0;
  // While the hasher has nothing to hash it makes the pages ahead of the receiver
  // present, so that page faults are shared between the two threads. Only within a
  // block that will not move: [0, stable_end_) from an honoured reservation.
  std::size_t stable_end_ = 0;
  std::size_t prefaulted_ = 0;
  bool prefaulting_ = false;
  bool can_prefault_ = true;
  bool done_ = false;
  bool abandoned_ = false;  // destroyed before finish(): stop without hashing the rest
  bool finished_ = false;
};

}  // namespace mv::update