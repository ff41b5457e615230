// A page's session of calls, decoded and checked like a real one (the shell's own page,
// the right invoke key), so that each built-in group and a plugin read their arguments:
// event names, targets and payloads, channel ids on the fetch command, resource ids, and
// every argument type. One call a line: "<command>\t<payload>[\t<channel id header>]";
// a payload that is not JSON is sent as bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_read.hpp"
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto& shell = mv::fuzz::Shell::get();
  static const mv::Url origin = [] {
    auto url = mv::Url::parse(mv::fuzz::kLocal);
    if (!url) std::abort();
    return *url;
  }();

  for (std::uint32_t n = 0; !in.empty() && n < 64; ++n) {
    std::string_view line = mv::fuzz::take_until(in, '\n');
    mv::app::BridgeCall call;
    // Both routes hand over the command name as UTF-8 (percent-decoded lossily, or a JSON
    // string); this session sends any bytes, which every answer must still carry.
    call.command = std::string(mv::fuzz::take_until(line, '\t'));
    const std::string_view payload = mv::fuzz::take_until(line, '\t');
    if (auto json = mv::json_read::parse(payload))
      call.payload = std::move(*json);
    else
      call.payload = mv::platform::Bytes(payload.begin(), payload.end());
    if (!line.empty()) call.headers.add("Kestrin-Channel-Id", std::string(line));
    call.callback = 2 * n + 1;
    call.error = 2 * n + 2;
    call.call_url = origin;
    call.invoke_key = mv::fuzz::kKey;

    auto webview = shell.web_view();
    if (!webview) break;  // the session destroyed its window
    mv::bridge::process(shell.app(), webview, std::move(call),
                        mv::app::CallResponder([](mv::app::BridgeResult) {}));
    shell.backend().run_pending();
  }
  shell.settle();
  return 0;
}
