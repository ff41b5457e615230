#pragma once
// Z85 (ZeroMQ RFC 32) encoding: every big-endian 32-bit group becomes five base-85
// digits, most significant first.
#include <cstdint>
#include <span>
#include <string>

#include "base/error.hpp"

namespace mv::z85 {

// Input length must be a multiple of 4.
Result<std::string> encode(std::span<const std::uint8_t> bytes);

}  // namespace mv::z85
