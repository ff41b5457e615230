// The small readers behind the routes, each over the whole input: channel strings and the
// decimal ids of headers, event names and listener targets (with the scripts built from
// them), command paths and media types.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_read.hpp"
#include "bridge/channel.hpp"
#include "bridge/events.hpp"
#include "bridge/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  using namespace mv::bridge;

  if (auto id = parse_channel_string(in)) {
    auto again = parse_channel_string("__CHANNEL__:" + std::to_string(*id));
    if (!again || *again != *id) std::abort();
  }
  if (auto id = parse_u32(in)) {
    if (parse_u32(std::to_string(*id)) != id) std::abort();
  }
  (void)is_visible_ascii(in);
  (void)utf8_lossy(in);
  (void)media_type_essence(in);
  const std::string decoded = percent_decode_lossy(in);
  if (utf8_lossy(decoded) != decoded) std::abort();  // always valid UTF-8

  if (is_valid_event_name(in)) {
    const std::string name(in);
    (void)listen_script(name, 1, ListenerTarget{}, 2);
    (void)unlisten_script(name, 1);
    (void)emit_script(name, nullptr, {1, 2});
  }
  if (auto json = mv::json_read::parse(in)) {
    if (auto target = ListenerTarget::from_json(*json)) {
      auto again = ListenerTarget::from_json(target->to_json());
      if (!again || again->kind != target->kind || again->label != target->label) std::abort();
      (void)target->receives(std::nullopt);
      (void)target->receives(*target);
      (void)listen_script("e", 1, *target, 2);
    }
    (void)emit_script("e", *json, {1});
  }
  return 0;
}
