/*
 * Exercises UpdaterSettings::from_json, which reads the updater section into endpoints, pubkey,
 * several boolean flags and optional windows options. Each key may be spelled in camelCase or
 * kebab-case, but not both at once, and unknown keys are ignored. Only pubkey is required; every
 * flag defaults to false, and install_mode() falls back to passive when the windows section or its
 * mode is missing. Errors carry the reader's own wording. Endpoints must be absolute and use https
 * unless the insecure-transport flag is set.
 */
#include "update/settings.hpp"

#include <gtest/gtest.h>

namespace mv {
namespace {

using nlohmann::json;

TEST(UpdaterSettings, DefaultsWhenOnlyThePubkeyIsGiven) {
  auto s = update::UpdaterSettings::from_json(json{{"pubkey", "KEY"}});
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_TRUE(s->endpoints.empty());
  EXPECT_EQ(s->pubkey, "KEY");
  EXPECT_FALSE(s->dangerous_insecure_transport_protocol);
  EXPECT_FALSE(s->dangerous_accept_invalid_certs);
  EXPECT_FALSE(s->dangerous_accept_invalid_hostnames);
  EXPECT_FALSE(s->require_signed_version);
  EXPECT_FALSE(s->allow_downgrades);
  EXPECT_FALSE(s->windows);
  EXPECT_EQ(s->install_mode(), update::InstallMode::passive);
}

TEST(UpdaterSettings, ReadsEveryKeyInBothSpellings) {
  for (bool kebab : {false, true}) {
    SCOPED_TRACE(kebab ? "kebab-case" : "camelCase");
    // Chooses the spelling for this pass of the loop: the camelCase name, or its kebab-case alias.
    auto k = [&](const char* camel, const char* alias) { return kebab ? alias : camel; };
    // "somethingElse" is present to show that unknown keys are ignored rather than refused.
    json section = {
        {"endpoints", {"https://dl.example/a.json", "https://dl.example/b.json"}},
        {"pubkey", "KEY"},
        {k("dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"), true},
        {k("dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs"), true},
        {k("dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames"), true},
        {k("requireSignedVersion", "require-signed-version"), true},
        {k("allowDowngrades", "allow-downgrades"), true},
        {"windows",
         {{k("installMode", "install-mode"), "quiet"},
          {k("installerArgs", "installer-args"), {"/D=x"}}}},
        {"somethingElse", 42},
    };
    auto s = update::UpdaterSettings::from_json(section);
    ASSERT_TRUE(s) << s.error().message;
    ASSERT_EQ(s->endpoints.size(), 2u);
    EXPECT_EQ(s->endpoints[1].href(), "https://dl.example/b.json");
    EXPECT_TRUE(s->dangerous_insecure_transport_protocol);
    EXPECT_TRUE(s->dangerous_accept_invalid_certs);
    EXPECT_TRUE(s->dangerous_accept_invalid_hostnames);
    EXPECT_TRUE(s->require_signed_version);
    EXPECT_TRUE(s->allow_downgrades);
    ASSERT_TRUE(s->windows);
    EXPECT_EQ(s->windows->install_mode, update::InstallMode::quiet);
    EXPECT_EQ(s->windows->installer_args, std::vector<std::string>{"/D=x"});
  }
}

TEST(UpdaterSettings, InstallModes) {
  for (auto [text, mode] : {std::pair{"basicUi", update::InstallMode::basic_ui},
                            {"quiet", update::InstallMode::quiet},
                            {"passive", update::InstallMode::passive}}) {
    auto s = update::UpdaterSettings::from_json(
        json{{"pubkey", "K"}, {"windows", {{"installMode", text}}}});
    ASSERT_TRUE(s) << text;
    EXPECT_EQ(s->install_mode(), mode) << text;
  }
  // An empty windows object is accepted: install_mode() gives passive and installer_args stays
  // empty.
  auto empty_windows =
      update::UpdaterSettings::from_json(json{{"pubkey", "K"}, {"windows", json::object()}});
  ASSERT_TRUE(empty_windows);
  EXPECT_EQ(empty_windows->install_mode(), update::InstallMode::passive);
  EXPECT_TRUE(empty_windows->windows->installer_args.empty());
}

TEST(UpdaterSettings, RefusalsCarryTheReadersReason) {
  struct Case {
    const char* name;
    json section;
    const char* message;
  };
  // Giving both spellings of one key is reported under the camelCase name. The install mode value
  // is case-sensitive even when the key uses the kebab alias. For an endpoint that is not absolute
  // the text comes from the URL parser, so only a non-empty message is required. The https check
  // covers every endpoint, so the second, plain-http one fails the whole section, and any other
  // scheme fails the same way.
  const Case cases[] = {
      {"missing pubkey", {{"endpoints", json::array()}}, "missing field `pubkey`"},
      {"unknown install mode",
       {{"pubkey", "K"}, {"windows", {{"installMode", "silent"}}}},
       "unknown variant `silent`, expected one of `basicUi`, `quiet`, `passive`"},
      {"install mode is case-sensitive",
       {{"pubkey", "K"}, {"windows", {{"install-mode", "Passive"}}}},
       "unknown variant `Passive`, expected one of `basicUi`, `quiet`, `passive`"},
      {"section of the wrong type", "updater",
       "invalid type: string \"updater\", expected struct UpdaterSettings"},
      {"flag of the wrong type",
       {{"pubkey", "K"}, {"allowDowngrades", "yes"}},
       "invalid type: string \"yes\", expected a boolean"},
      {"both spellings of one key",
       {{"pubkey", "K"}, {"allowDowngrades", true}, {"allow-downgrades", true}},
       "duplicate field `allowDowngrades`"},
      {"endpoint that is not absolute",
       {{"pubkey", "K"}, {"endpoints", {"/patch.json"}}},
       nullptr},  // the URL parser's own text
      {"plain http endpoint",
       {{"pubkey", "K"}, {"endpoints", {"https://a.example/x", "http://b.example/x"}}},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"another scheme",
       {{"pubkey", "K"}, {"endpoints", {"ftp://a.example/x"}}},
       "The configured updater endpoint must use a secure protocol like `https`."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = update::UpdaterSettings::from_json(c.section);
    ASSERT_FALSE(s);
    if (c.message) {
      EXPECT_EQ(s.error().message, c.message);
    } else {
      EXPECT_FALSE(s.error().message.empty());
    }
  }
}

// With the insecure flag set, an http endpoint passes; an upper-case "HTTPS" passes without the
// flag, since schemes are compared after normalising.
TEST(UpdaterSettings, InsecureTransportFlagAdmitsHttpAndSchemesCompareNormalised) {
  auto http = update::UpdaterSettings::from_json(json{{"pubkey", "K"},
                                                      {"dangerousInsecureTransportProtocol", true},
                                                      {"endpoints", {"http://a.example/x"}}});
  EXPECT_TRUE(http);
  auto upper = update::UpdaterSettings::from_json(
      json{{"pubkey", "K"}, {"endpoints", {"HTTPS://a.example/x"}}});
  EXPECT_TRUE(upper);
}

}  // namespace
}  // namespace mv
