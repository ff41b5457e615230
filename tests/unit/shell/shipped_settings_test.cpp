// The settings record the shell ships with, as the build generated it from the shipped
// configuration. The expected values are the released product's, written out here on
// purpose: a changed value in the configuration file must fail this test, not follow it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/url.hpp"
#include "shell/settings.hpp"
#include "update/minisign.hpp"
#include "update/settings.hpp"

namespace mv {
namespace {

// The deployment's hosts.
constexpr const char* kGameHost = "play.marrowvalegame.com";
constexpr const char* kSignInHost = "auth.marrowvalegame.com";
constexpr const char* kDownloadHost = "dl.marrowvalegame.com";

// Builds the settings afresh for each test. A failed build makes SetUp fail fatally, so the test
// body does not run.
class ShippedSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = shell::build_shell_settings();
    ASSERT_TRUE(built.has_value()) << built.error().message;
    s = std::move(*built);
  }
  app::ShellSettings s;
};

TEST_F(ShippedSettings, ProductIdentity) {
  EXPECT_EQ(s.product_name, "Marrowvale Online");
  EXPECT_EQ(s.version, "0.1.0");
  // The parsed version must agree with the version string, so the two cannot drift apart.
  EXPECT_EQ(s.parsed_version, *SemVer::parse("0.1.0"));
  EXPECT_EQ(s.identifier, "com.marrowvalegame.desktop");
  EXPECT_EQ(s.sign_in_host, kSignInHost);
  EXPECT_FALSE(s.csp.has_value());
  EXPECT_FALSE(s.freeze_prototype);
  EXPECT_EQ(s.pattern, "brownfield");
  EXPECT_EQ(s.frontend_dist, "../shell-dist");

  // Development builds only; it must never point off the machine.
  ASSERT_TRUE(s.parsed_dev_url.has_value());
  EXPECT_EQ(s.parsed_dev_url->scheme(), "http");
  const auto dev_host = s.parsed_dev_url->host().value_or("");
  EXPECT_TRUE(dev_host == "127.0.0.1" || dev_host == "localhost" || dev_host == "[::1]")
      << dev_host;
  EXPECT_EQ(s.parsed_dev_url->port(), 3002);
  EXPECT_EQ(s.parsed_dev_url->path(), "/play");
}

TEST_F(ShippedSettings, TheOnlyWindowIsTheMainGameWindow) {
  ASSERT_EQ(s.windows.size(), 1u);
  const platform::WindowDefinition& w = s.windows[0];
  EXPECT_EQ(w.label, "main");
  // find_window returns a pointer into windows, so comparing addresses shows that it finds this
  // very entry.
  EXPECT_EQ(s.find_window("main"), &w);
  // The setup hook creates it, not the platform.
  EXPECT_FALSE(w.create);
  EXPECT_EQ(w.title, "Marrowvale Online");

  // The URL is checked part by part after parsing, so an explicit port or any query string fails
  // even if the host is right.
  auto url = Url::parse(w.url);
  ASSERT_TRUE(url.has_value()) << w.url;
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->host(), kGameHost);
  EXPECT_EQ(url->port(), std::nullopt);
  EXPECT_EQ(url->path(), "/play");
  EXPECT_EQ(url->query(), std::nullopt);

  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 760);
  EXPECT_EQ(w.min_width, 960);
  EXPECT_EQ(w.min_height, 560);
  // No maximum size and no fixed position are set, so neither bounds the window.
  EXPECT_EQ(w.max_width, std::nullopt);
  EXPECT_EQ(w.max_height, std::nullopt);
  EXPECT_EQ(w.x, std::nullopt);
  EXPECT_EQ(w.y, std::nullopt);
  EXPECT_TRUE(w.maximized);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.fullscreen);
}

TEST_F(ShippedSettings, MainWindowFlags) {
  const platform::WindowDefinition& w = s.windows.at(0);
  // Several of these differ from a window definition's defaults, so a key dropped from
  // the configuration would change the shell without any other test noticing.
  const struct {
    const char* key;
    bool actual, expected;
  } flags[] = {
      {"resizable", w.resizable, true},
      {"maximizable", w.maximizable, true},
      {"minimizable", w.minimizable, true},
      {"closable", w.closable, true},
      {"visible", w.visible, true},
      {"focus", w.focus, true},
      {"focusable", w.focusable, true},
      {"decorations", w.decorations, true},
      {"shadow", w.shadow, true},
      {"transparent", w.transparent, false},
      {"alwaysOnTop", w.always_on_top, false},
      {"skipTaskbar", w.skip_taskbar, false},
      {"dragDropEnabled", w.drag_drop_enabled, false},
      {"zoomHotkeysEnabled", w.zoom_hotkeys_enabled, false},
      {"useHttpsScheme", w.use_https_scheme, true},
      {"incognito", w.incognito, false},
      {"browserExtensionsEnabled", w.browser_extensions_enabled, false},
      {"javascriptDisabled", w.javascript_disabled, false},
      {"allowLinkPreview", w.allow_link_preview, true},
      {"generalAutofillEnabled", w.general_autofill_enabled, true},
  };
  // Each mismatch is reported under its configuration key name.
  for (const auto& f : flags) EXPECT_EQ(f.actual, f.expected) << f.key;
  EXPECT_EQ(w.devtools, std::nullopt);
  EXPECT_EQ(w.user_agent, std::nullopt);
  // This is the exact string that the GTK engine-options test maps to autoplay without a gesture
  // and no proxy.
  EXPECT_EQ(w.additional_browser_args,
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--autoplay-policy=no-user-gesture-required");
}

TEST_F(ShippedSettings, OnlyTheUpdaterHasASectionAndItIsComplete) {
  ASSERT_TRUE(s.plugins.is_object());
  // The updater must be the only plugin section, and its keys exactly these three, so an added or
  // renamed key fails.
  ASSERT_EQ(s.plugins.size(), 1u);
  const nlohmann::json& section = s.plugins.at("updater");
  std::set<std::string> keys;
  for (const auto& [k, v] : section.items()) keys.insert(k);
  EXPECT_EQ(keys, (std::set<std::string>{"endpoints", "pubkey", "windows"}));

  auto updater = update::UpdaterSettings::from_json(section);
  ASSERT_TRUE(updater.has_value()) << updater.error().message;
  ASSERT_EQ(updater->endpoints.size(), 1u);
  const Url& endpoint = updater->endpoints[0];
  EXPECT_EQ(endpoint.scheme(), "https");
  EXPECT_EQ(endpoint.host(), kDownloadHost);
  EXPECT_EQ(endpoint.path(), "/patch/kestrin-latest.json");
  // No substitution variables: the URL is fetched as written.
  EXPECT_EQ(endpoint.href().find("%7B"), std::string::npos) << endpoint.href();
  EXPECT_EQ(endpoint.href().find('{'), std::string::npos) << endpoint.href();

  // 152 is the length of the key text as stored; parse_public_key then confirms that it parses as
  // a minisign public key.
  EXPECT_EQ(updater->pubkey.size(), 152u);
  auto key = update::parse_public_key(updater->pubkey);
  EXPECT_TRUE(key.has_value()) << key.error().message;

  ASSERT_TRUE(updater->windows.has_value());
  // The install mode is passive and no extra installer arguments are passed.
  EXPECT_EQ(updater->install_mode(), update::InstallMode::passive);
  EXPECT_TRUE(updater->windows->installer_args.empty());
  // Every transport relaxation is off, no signed version is required, and downgrades are refused.
  EXPECT_FALSE(updater->dangerous_insecure_transport_protocol);
  EXPECT_FALSE(updater->dangerous_accept_invalid_certs);
  EXPECT_FALSE(updater->dangerous_accept_invalid_hostnames);
  EXPECT_FALSE(updater->require_signed_version);
  EXPECT_FALSE(updater->allow_downgrades);
}

TEST_F(ShippedSettings, PackagingValues) {
  // Compared as a vector, so the icon order is fixed as well as the set of icons.
  EXPECT_EQ(s.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"}));
  EXPECT_EQ(s.package.authors, "Marrowvale");
  EXPECT_EQ(s.package.description, "Marrowvale Online — desktop shell (Kestrin 2)");
  EXPECT_EQ(s.package.name, "marrowvale-desktop");
}

}  // namespace
}  // namespace mv
