#pragma once
// Standard base64 alphabet with required padding.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace mv::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
inline std::string encode(std::string_view s) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// Failure texts: "Invalid symbol <byte>, offset <n>.", "Invalid input length: <n>",
// "Invalid last symbol <byte>, offset <n>.", "Invalid padding".
Result<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace mv::base64
