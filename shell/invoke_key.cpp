/*
 * Makes the per-process key from 16 secure random bytes, Z85-encoded.
 */
#include "shell/invoke_key.hpp"

#include <array>
#include <cstdint>

#include "base/z85.hpp"
#include "platform/system.hpp"

namespace mv::shell {

Result<std::string> make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  // A random-source failure is passed up unchanged, so no key is produced.
  if (auto r = sys::secure_random(bytes); !r) return std::unexpected(r.error());
  return z85::encode(bytes);
}

}  // namespace mv::shell
