/*
 * Tests the GTK backend's conversion of a browser-argument string into engine settings, and of a
 * POSIX locale name into a language tag. Autoplay is turned on only by the exact no-gesture flag,
 * and a proxy is taken only from a non-empty proxy-server value, with surrounding whitespace
 * ignored.
 */
#include "platform/gtk/engine_options.hpp"

#include <gtest/gtest.h>

namespace mv::platform::gtk {
namespace {

TEST(BrowserArgs, MapOntoTheEngine) {
  struct Case {
    const char* args;
    bool autoplay;
    std::optional<std::string> proxy;
  };
  const Case cases[] = {
      {"", false, std::nullopt},
      {"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
       "--autoplay-policy=no-user-gesture-required",
       true, std::nullopt},
      {"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
       "--autoplay-policy=no-user-gesture-required "
       "--proxy-server=http://10.0.0.1:3128",
       true, "http://10.0.0.1:3128"},
      {"  --proxy-server=socks5://proxy.lan:1080\t", false, "socks5://proxy.lan:1080"},
      // Near misses change nothing.
      {"--autoplay-policy=user-gesture-required --proxy-server=", false, std::nullopt},
      {"--autoplay-policy=no-user-gesture-required-x", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto out = platform::gtk::parse_browser_args(c.args);
    EXPECT_EQ(out.autoplay_without_gesture, c.autoplay) << c.args;
    EXPECT_EQ(out.proxy, c.proxy) << c.args;
  }
}

TEST(Language, FromLocaleNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"th_TH.UTF-8", "th-TH"},
      {"de_DE@euro", "de-DE"},
      {"pt", "pt"},
      {"en_US.UTF-8@x", "en-US"},
      {"C", ""},
      {"C.UTF-8", ""},
      {"POSIX", ""},
      {"", ""},
  };
  // language_TERRITORY becomes language-TERRITORY, with any encoding and modifier dropped, so
  // en_US.UTF-8@x gives en-US; C, POSIX and the empty name give an empty tag.
  for (auto [in, out] : cases) EXPECT_EQ(platform::gtk::locale_to_language(in), out) << in;
}

}  // namespace
}  // namespace mv::platform::gtk
