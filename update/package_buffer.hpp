#pragma once
// The buffer a package downloads into. Its memory grows with the bytes that arrive, never
// with what the server announced: one block of reserved address space, committed a little
// ahead of the bytes, so it never moves and is never copied. For prehashed signatures it
// also feeds the bytes to BLAKE2b-512 on a helper thread as they arrive, so that hashing
// overlaps receiving and the digest is ready when the body ends.
#include <sodium.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "base/error.hpp"
#include "platform/system.hpp"
#include "update/minisign.hpp"
#include "update/package_bytes.hpp"

namespace mv::update {

class PackageBuffer {
 public:
  explicit PackageBuffer(bool hash_while_receiving);
  ~PackageBuffer();
  PackageBuffer(const PackageBuffer&) = delete;
  PackageBuffer& operator=(const PackageBuffer&) = delete;

  // Fails when the memory cannot be had or the package outgrows what the buffer can hold.
  Result<void> append(std::span<const std::uint8_t> chunk);
  // Ends the stream: waits for the hasher and returns the digest (when hashing).
  std::optional<Blake2b512> finish();
  // The bytes, after finish().
  PackageBytes take();

  std::size_t size() const { return size_; }
  // The memory the buffer holds now.
  std::size_t committed() const { return block_.committed(); }

 private:
  Result<void> reserve();
  void start_helper();
  void helper_loop();

  sys::ReservedBlock block_;
  std::size_t size_ = 0;
  bool hashing_;
  bool inline_hashing_ = false;  // no helper thread could be had
  crypto_generichash_state state_{};
  std::thread helper_;
  std::mutex mutex_;
  std::condition_variable cv_;

  // Guarded by mutex_. The helper hashes [hashed_, published_) without holding the lock;
  // the receiver writes only beyond published_. While the helper has nothing to hash it
  // makes the committed pages ahead of the receiver present, so that page faults are
  // shared between the two threads.
  std::size_t published_ = 0;
  std::size_t hashed_ = 0;
  std::size_t committed_ = 0;
  std::size_t prefaulted_ = 0;
  bool can_prefault_ = true;
  bool done_ = false;
  bool abandoned_ = false;  // destroyed before finish(): stop without hashing the rest
  bool finished_ = false;
};

}  // namespace mv::update
