// Decodes arbitrary text as base64 and encodes arbitrary bytes. Decoding accepts only the
// canonical text, so a decoded text re-encodes to itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto bytes = mv::base64::decode(in)) {
    if (mv::base64::encode(*bytes) != in) std::abort();
  } else if (bytes.error().message.empty()) {
    std::abort();
  }
  const std::string enc = mv::base64::encode(std::span(data, size));
  auto back = mv::base64::decode(enc);
  if (!back || back->size() != size || !std::equal(back->begin(), back->end(), data)) std::abort();
  return 0;
}
