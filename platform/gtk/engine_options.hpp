#pragma once
// Pure translations from the portable web view settings to what this engine offers.
#include <optional>
#include <string>
#include <string_view>

namespace mv::platform::gtk {

// What the browser-argument string means for this engine. Switches that only the
// Windows runtime understands are ignored.
struct EngineArgs {
  bool autoplay_without_gesture = false;  // "--autoplay-policy=no-user-gesture-required"
  std::optional<std::string> proxy;       // "--proxy-server=<scheme>://<host>:<port>"
};
EngineArgs parse_browser_args(std::string_view args);

// A POSIX locale name ("th_TH.UTF-8", "de_DE@euro", "pt") as a language tag ("th-TH",
// "de-DE", "pt"); empty for "C" and "POSIX" and for nothing.
std::string locale_to_language(std::string_view locale);

}  // namespace mv::platform::gtk