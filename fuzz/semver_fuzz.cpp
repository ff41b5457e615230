// Parses arbitrary text as SemVer; a parsed version prints to text that parses to itself,
// and the orders agree with equality.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t split = in.find('\n');
  auto a = mv::SemVer::parse_lenient_v(in.substr(0, split));
  if (!a) return 0;
  auto again = mv::SemVer::parse(a->to_string());
  if (!again || *again != *a || again->to_string() != a->to_string()) std::abort();
  if (a->total_order(*a) != 0 || a->precedence(*a) != 0) std::abort();
  if (split == std::string_view::npos) return 0;
  auto b = mv::SemVer::parse(in.substr(split + 1));
  if (!b) return 0;
  // Antisymmetry, and total order refines precedence and equality.
  if ((a->precedence(*b) < 0) != (b->precedence(*a) > 0)) std::abort();
  if ((a->total_order(*b) < 0) != (b->total_order(*a) > 0)) std::abort();
  if (a->precedence(*b) != 0 && a->total_order(*b) != a->precedence(*b)) std::abort();
  if ((a->total_order(*b) == 0) != !a->differs(*b)) std::abort();
  return 0;
}
