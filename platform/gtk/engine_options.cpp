/*
 * Translates the portable browser-argument string and a POSIX locale into this engine's terms: the
 * arguments are split on spaces and tabs, and only the autoplay and proxy switches are kept.
 */
#include "platform/gtk/engine_options.hpp"

namespace mv::platform::gtk {

EngineArgs parse_browser_args(std::string_view args) {
  EngineArgs out;
  constexpr std::string_view kProxy = "--proxy-server=";
  std::size_t i = 0;
  while (i < args.size()) {
    while (i < args.size() && (args[i] == ' ' || args[i] == '\t')) ++i;
    std::size_t end = i;
    while (end < args.size() && args[end] != ' ' && args[end] != '\t') ++end;
    std::string_view arg = args.substr(i, end - i);
    i = end;
    if (arg == "--autoplay-policy=no-user-gesture-required") {
      out.autoplay_without_gesture = true;
    } else if (arg.starts_with(kProxy) && arg.size() > kProxy.size()) {
      out.proxy = std::string(arg.substr(kProxy.size()));
    }
  }
  return out;
}

std::string locale_to_language(std::string_view locale) {
  // "de_DE@euro" becomes "de_DE" here and "de-DE" below; with no '.' or '@', npos keeps the whole
  // name.
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  std::string out(locale);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

}  // namespace mv::platform::gtk
