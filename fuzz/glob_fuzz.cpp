// Matches arbitrary patterns against arbitrary texts (split at the first NUL). Checks that
// the matcher terminates and that a pattern without special characters matches only itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/glob.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = in.find('\0');
  const std::string_view pattern = in.substr(0, nul);
  const std::string_view text =
      nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);
  const bool m = mv::glob::matches(pattern, text);
  if (pattern.find_first_of("*?[\\") == std::string_view::npos && m != (pattern == text))
    std::abort();
  if (!mv::glob::matches("*", text)) std::abort();
  return 0;
}
