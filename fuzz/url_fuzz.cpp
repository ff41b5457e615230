// Parses arbitrary bytes as a URL, alone and against a base, and checks that what the
// parser prints reads back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/url.hpp"

namespace {

void check_round_trip(const mv::Url& url) {
  auto again = mv::Url::parse(url.href());
  if (!again || again->href() != url.href() || again->origin() != url.origin()) std::abort();
  // Components are views into href and must lie inside it in order.
  const auto s = url.scheme();
  if (s.empty() || url.href().compare(0, s.size(), s) != 0 || url.href()[s.size()] != ':')
    std::abort();
  if (url.has_opaque_path() && url.host()) std::abort();
  if (url.is_special() && !url.host()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto url = mv::Url::parse(in)) check_round_trip(*url);

  // Split at the first NUL into input and base to reach relative resolution.
  const std::size_t nul = in.find('\0');
  if (nul != std::string_view::npos) {
    if (auto url = mv::Url::parse(in.substr(0, nul), in.substr(nul + 1))) check_round_trip(*url);
  }
  return 0;
}
