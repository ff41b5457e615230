// A page's call on the "ipc" scheme: the request line, the headers and the body as the web
// engine hands them over. Input: "<method> <url>\n" then "<name>: <value>\n" lines, an
// empty line, and the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto& shell = mv::fuzz::Shell::get();

  mv::platform::SchemeRequest request;
  std::string_view line = mv::fuzz::take_until(in, '\n');
  request.method = std::string(mv::fuzz::take_until(line, ' '));
  request.url = std::string(line);
  while (!in.empty()) {
    std::string_view header = mv::fuzz::take_until(in, '\n');
    if (header.empty()) break;
    std::string_view name = mv::fuzz::take_until(header, ':');
    if (header.starts_with(' ')) header.remove_prefix(1);
    request.headers.add(std::string(name), std::string(header));
  }
  request.body.assign(in.begin(), in.end());

  if (auto response = shell.request(std::move(request))) {
    // Every answer carries the CORS headers, whatever the request was.
    if (!response->headers.find("Access-Control-Allow-Origin")) std::abort();
  }
  shell.settle();
  return 0;
}
