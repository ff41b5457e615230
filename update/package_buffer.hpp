#pragma once
// The buffer a package downloads into. For prehashed signatures it also feeds the bytes
// to BLAKE2b-512 on a helper thread as they arrive, so that hashing overlaps receiving
// and the digest is ready when the body ends.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <sodium.h>

#include "update/minisign.hpp"

namespace mv {

class PackageBuffer {
 public:
  explicit PackageBuffer(bool hash_while_receiving);
  ~PackageBuffer();
  PackageBuffer(const PackageBuffer&) = delete;
  PackageBuffer& operator=(const PackageBuffer&) = delete;

  // A capacity hint; an allocation failure is ignored and the buffer grows as needed.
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
  // Guarded by mutex_: the hasher reads [hashed_, published_) at base_ without the lock;
  // the receiver writes only beyond published_ and moves the buffer only when the two
  // are equal.
  const std::uint8_t* base_ = nullptr;
  std::size_t published_ = 0;
  std::size_t hashed_ = 0;
  bool done_ = false;
  bool abandoned_ = false;  // destroyed before finish(): stop without hashing the rest
  bool finished_ = false;
};

}  // namespace mv
