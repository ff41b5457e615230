// Parses arbitrary text as an RFC 3339 date-time; a parsed value prints to text that
// parses back to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/rfc3339.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto d = mv::DateTime::parse(in);
  if (!d) return 0;
  const std::string text = d->to_string();
  auto again = mv::DateTime::parse(text);
  if (!again || *again != *d || again->to_string() != text) std::abort();
  return 0;
}
