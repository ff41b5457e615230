// A page's call on the message route: the sending document's URL and the posted text.
// Input: "<document url>\n<message text>".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto& shell = mv::fuzz::Shell::get();
  const std::string source(mv::fuzz::take_until(in, '\n'));
  shell.view().post_message(source, std::string(in));
  shell.settle();
  return 0;
}
