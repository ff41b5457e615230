#pragma once
// The browser's command-line arguments for a web view.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv::bridge {

struct BrowserProxy {
  enum class Kind { Http, Socks5 };
  Kind kind = Kind::Http;
  std::string host;
  std::uint16_t port = 0;
};

inline constexpr std::string_view kAutoplayArgument = "--autoplay-policy=no-user-gesture-required";

// Configured arguments are passed as they are; otherwise the defaults, autoplay and proxy.
std::string browser_arguments(const std::optional<std::string>& additional, bool autoplay,
                              const std::optional<BrowserProxy>& proxy);

// "http://host:port" or "socks5://host:port"; nullopt for anything else.
std::optional<BrowserProxy> parse_proxy_url(std::string_view url);

// Whether the arguments let media start without a user gesture.
bool autoplay_without_gesture(std::string_view arguments);

}  // namespace mv::bridge