/*
 * Builds the browser command line for a web view and reads the settings that feed it.
 * parse_proxy_url turns a proxy URL into a BrowserProxy. browser_arguments joins the default
 * switches, the autoplay switch and that proxy. autoplay_without_gesture checks a finished
 * argument string for the autoplay switch.
 */
#include "bridge/browser_args.hpp"

#include "base/url.hpp"

namespace mv::bridge {

std::string browser_arguments(const std::optional<std::string>& additional, bool autoplay,
                              const std::optional<BrowserProxy>& proxy) {
  // Configured arguments replace everything, so autoplay and proxy are ignored when they are set.
  if (additional) return *additional;
  std::string args = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  if (autoplay) args += " " + std::string(kAutoplayArgument);
  if (proxy) {
    args += proxy->kind == BrowserProxy::Kind::Http ? " --proxy-server=http://"
                                                    : " --proxy-server=socks5://";
    args += proxy->host + ":" + std::to_string(proxy->port);
  }
  return args;
}

std::optional<BrowserProxy> parse_proxy_url(std::string_view text) {
  auto url = Url::parse(text);
  if (!url || !url->host() || url->host()->empty()) return std::nullopt;
  BrowserProxy p;
  if (url->scheme() == "http") {
    p.kind = BrowserProxy::Kind::Http;
    // A missing port defaults to 80 for http and 1080 for socks5. Other schemes, or a missing or
    // empty host, give nullopt.
    p.port = url->port().value_or(80);
  } else if (url->scheme() == "socks5") {
    p.kind = BrowserProxy::Kind::Socks5;
    p.port = url->port().value_or(1080);
  } else {
    return std::nullopt;
  }
  p.host = std::string(*url->host());
  return p;
}

bool autoplay_without_gesture(std::string_view arguments) {
  // Whole-argument match: the switch must stand on its own between spaces.
  std::size_t pos = 0;
  // Example: "--autoplay-policy=no-user-gesture-required-x" is found but fails the end check, and
  // the search resumes after it.
  while ((pos = arguments.find(kAutoplayArgument, pos)) != std::string_view::npos) {
    const std::size_t end = pos + kAutoplayArgument.size();
    if ((pos == 0 || arguments[pos - 1] == ' ') &&
        (end == arguments.size() || arguments[end] == ' '))
      return true;
    pos = end;
  }
  return false;
}

}  // namespace mv::bridge
