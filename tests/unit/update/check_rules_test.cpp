// The parts of the check and the download that need no network.
#include <gtest/gtest.h>

#include "update/check.hpp"
#include "update/download.hpp"
#include "update/status_text.hpp"

namespace mv {
namespace {

// Precondition: the text must be a valid version, since the parse result is dereferenced without a
// check.
SemVer v(const char* text) { return *SemVer::parse(text); }

TEST(EndpointUrl, PlaceholdersInPathAndQuery) {
  // The path of a parsed URL carries the braces percent-encoded, the query keeps them.
  auto url = Url::parse(
      "https://dl.example/{{target}}/{{arch}}/"
      "{{current_version}}?kind={{bundle_type}}&v={{current_version}}");
  ASSERT_TRUE(url);
  // Each placeholder is replaced at every occurrence, and the "+" of build metadata is written as
  // %2B in both path and query.
  EXPECT_EQ(update::expand_endpoint(url->href(), v("1.0.0+7"), "windows", "x86_64", "nsis"),
            "https://dl.example/windows/x86_64/1.0.0%2B7?kind=nsis&v=1.0.0%2B7");
  // Target and arch are inserted as given, with no check that they agree with each other.
  EXPECT_EQ(
      update::expand_endpoint(url->href(), v("2.1.0-beta.1"), "windows-arm", "x86_64", "unknown"),
      "https://dl.example/windows-arm/x86_64/2.1.0-beta.1?kind=unknown&v=2.1.0-beta.1");
  // A URL without placeholders comes back unchanged.
  const char* plain = "https://dl.example/patch/kestrin-latest.json";
  EXPECT_EQ(update::expand_endpoint(plain, v("1.0.0"), "windows", "x86_64", "nsis"), plain);
}

TEST(VersionRule, NewerByPrecedenceThenBuildMetadata) {
  struct Case {
    const char* current;
    const char* announced;
    bool update, update_with_downgrades;
  };
  // Each row gives is_update's answer without and with downgrades. Precedence decides first:
  // "1.0.0-rc.1" is below "1.0.0", and "alpha.2" is below "alpha.10" because numeric identifiers
  // compare by value. When precedence ties, build metadata decides, and no metadata counts as
  // lower than some. With downgrades allowed any difference counts as an update, so "1.0.1" to
  // "1.0.0" flips from false to true, while equal versions stay false.
  const Case cases[] = {
      {"1.0.0", "1.0.1", true, true},
      {"1.0.0", "1.0.0", false, false},
      {"1.0.1", "1.0.0", false, true},
      {"1.0.0-rc.1", "1.0.0", true, true},
      {"1.0.0", "1.0.0-rc.1", false, true},
      {"1.0.0-alpha.2", "1.0.0-alpha.10", true, true},
      {"1.4.0", "1.4.0+1", true, true},
      {"1.4.0+1", "1.4.0+2", true, true},
      {"1.4.0+2", "1.4.0+10", true, true},
      {"1.4.0+010", "1.4.0+10", false, true},  // same value, shorter spelling is lower
      {"1.4.0+10", "1.4.0+010", true, true},
      {"1.4.0+9", "1.4.0+a", true, true},    // digits sort below other identifiers
      {"1.4.0+a", "1.4.0+a.1", true, true},  // more identifiers is higher
      {"1.4.0+b", "1.4.0+a", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " -> " + c.announced);
    // false means downgrades are not allowed.
    EXPECT_EQ(update::is_update(v(c.current), v(c.announced), false), c.update);
    EXPECT_EQ(update::is_update(v(c.current), v(c.announced), true), c.update_with_downgrades);
  }
}

// Each entry's signature is its own key, so the signature that choose_package returns names the
// key it picked.
update::UpdateManifest manifest_with(std::initializer_list<const char*> keys) {
  update::UpdateManifest m;
  // The map is created even for an empty key list, so these manifests always take the platforms
  // path rather than the top-level package.
  m.platforms.emplace();
  for (const char* key : keys) {
    m.platforms->emplace(
        key, update::PlatformEntry{*Url::parse(std::string("https://dl.example/") + key), key});
  }
  return m;
}

TEST(PlatformChoice, FallbackOrderAndTarget) {
  struct Case {
    const char* name;
    update::UpdateManifest manifest;
    std::optional<std::string> target;
    std::optional<update::InstalledBy> kind;
    std::string expected;  // chosen signature, or the error text
  };
  // Without a target, keys are built from os and arch, as "windows-x86_64", and a known installer
  // kind first tries the same key with its suffix, as "windows-x86_64-nsis". An unknown kind tries
  // only the generic key. A target replaces the whole lookup with that single key, with no
  // fallback. When nothing matches, the message lists every key tried, in the order tried.
  const Case cases[] = {
      {"installer-specific key first", manifest_with({"windows-x86_64", "windows-x86_64-nsis"}),
       std::nullopt, update::InstalledBy::nsis, "windows-x86_64-nsis"},
      {"generic key as fallback", manifest_with({"windows-x86_64", "windows-x86_64-msi"}),
       std::nullopt, update::InstalledBy::nsis, "windows-x86_64"},
      {"unknown kind tries the generic key only", manifest_with({"windows-x86_64-nsis"}),
       std::nullopt, std::nullopt,
       "None of the fallback platforms `[\"windows-x86_64\"]` were found in the response "
       "`platforms` object"},
      {"both keys listed when none fits", manifest_with({"linux-x86_64"}), std::nullopt,
       update::InstalledBy::nsis,
       "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found "
       "in the "
       "response `platforms` object"},
      {"target is the only key looked up", manifest_with({"windows-x86_64", "windows-arm"}),
       std::string("windows-arm"), update::InstalledBy::nsis, "windows-arm"},
      {"target missing", manifest_with({"windows-x86_64"}), std::string("windows-arm"),
       update::InstalledBy::nsis,
       "the platform `windows-arm` was not found in the response `platforms` object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto chosen = update::choose_package(c.manifest, c.target, "windows", "x86_64", c.kind);
    // One expectation covers both outcomes: the chosen signature on success, the error text on
    // failure.
    EXPECT_EQ(chosen ? chosen->signature : chosen.error().message, c.expected);
  }

  // A manifest without a platforms map yields its top-level url and signature, whatever target and
  // kind are passed.
  update::UpdateManifest top;
  top.url = *Url::parse("https://dl.example/top");
  top.signature = "TOP";
  auto chosen = update::choose_package(top, std::string("anything"), "windows", "x86_64",
                                       update::InstalledBy::msi);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->signature, "TOP");
}

TEST(RequestHeaders, CheckReplacesDownloadAppends) {
  update::HeaderList pairs = {{"X-Token", "a"}, {"Accept", "text/plain"}, {"x-token", "b"}};
  // Header names compare without regard to case: the later "x-token" removes the earlier "X-Token"
  // and takes a place after "Accept", so the replacing entry ends up at the end.
  auto replaced = update::merge_headers_replacing(pairs);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(*replaced, (update::HeaderList{{"Accept", "text/plain"}, {"x-token", "b"}}));
  // Appending keeps every pair, duplicates included.
  auto appended = update::merge_headers_appending(pairs);
  ASSERT_TRUE(appended);
  EXPECT_EQ(appended->size(), 3u);

  // Accept with the given type and a User-Agent are added after the caller's headers when the
  // caller has not set them.
  auto defaults = update::with_default_headers({{"X-Token", "a"}}, "application/json");
  EXPECT_EQ(defaults, (update::HeaderList{{"X-Token", "a"},
                                          {"Accept", "application/json"},
                                          {"User-Agent", "kestrin-plugin-updater/2.13.1"}}));
  // Lower-case names count as already set, so no default is added and the list stays at two.
  auto own = update::with_default_headers({{"accept", "*/*"}, {"user-agent", "studio"}},
                                          "application/json");
  EXPECT_EQ(own.size(), 2u);

  struct Bad {
    update::HttpHeader header;
    const char* message;
  };
  // Names that are empty or contain a space or colon are refused; values with CR LF, NUL or DEL
  // are refused.
  for (const auto& bad : {Bad{{"", "x"}, "invalid HTTP header name"},
                          Bad{{"Bad Name", "x"}, "invalid HTTP header name"},
                          Bad{{"X:Y", "x"}, "invalid HTTP header name"},
                          Bad{{"X", "a\r\nInjected: 1"}, "failed to parse header value"},
                          Bad{{"X", std::string("a\0b", 3)}, "failed to parse header value"},
                          Bad{{"X", "a\x7f"}, "failed to parse header value"}}) {
    // Both merge functions apply the same checks and report the same messages, even when a valid
    // header comes first.
    for (auto merge : {&update::merge_headers_replacing, &update::merge_headers_appending}) {
      auto r = merge(update::HeaderList{{"Ok", "1"}, bad.header});
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, bad.message);
    }
  }
  // Tab and a byte above 0x7F are allowed inside a value.
  EXPECT_TRUE(update::merge_headers_replacing({{"X", "tab\tand obs-text \xe9"}}));
}

TEST(UpdateMetadata, KeysInOrderAndDateRewritten) {
  update::PendingUpdate u;
  u.current_version = "1.0.0";
  u.version = "2.0.0";
  u.date = *DateTime::parse("2024-05-01T12:00:00.000+00:00");
  // ordered_json keeps keys in their written order, so "z" stays before "a" in the output.
  u.raw_manifest = nlohmann::ordered_json::parse(R"({"version":"v2.0.0","z":1,"a":2})");
  // "rid" comes first when one is given. The date loses its zero fraction and +00:00 becomes Z.
  // "body" is null when there are no notes. "version" is taken from the pending update, not from
  // the raw manifest's "v2.0.0".
  EXPECT_EQ(
      update::update_metadata(u, 7).dump(),
      R"({"rid":7,"currentVersion":"1.0.0","version":"2.0.0","date":"2024-05-01T12:00:00Z","body":null,)"
      R"("rawJson":{"version":"v2.0.0","z":1,"a":2}})");
  // Without a rid argument the key is left out entirely, and a missing date is written as null.
  u.date.reset();
  u.notes = "n";
  EXPECT_EQ(
      update::update_metadata(u).dump(),
      R"({"currentVersion":"1.0.0","version":"2.0.0","date":null,"body":"n","rawJson":{"version":"v2.0.0","z":1,"a":2}})");
}

TEST(DownloadRules, StatusTextAndContentLength) {
  // The text wraps the status code and its reason phrase in backticks.
  EXPECT_EQ(update::download_status_error(404),
            "`Download request failed with status: 404 Not Found`");
  EXPECT_EQ(update::download_status_error(503),
            "`Download request failed with status: 503 Service Unavailable`");
  // A code with no known phrase gets "<unknown status code>".
  EXPECT_EQ(update::download_status_error(599),
            "`Download request failed with status: 599 <unknown status code>`");
  EXPECT_EQ(update::reason_phrase(308), "Permanent Redirect");

  struct Case {
    const char* value;
    std::optional<std::uint64_t> length;
  };
  // Only decimal digits are accepted, with at most one leading "+". UINT64_MAX is accepted and one
  // more overflows to nullopt. A sign alone, an empty string, a minus, inner spaces, letters and
  // control bytes all give nullopt.
  const Case cases[] = {{"0", 0},
                        {"1234", 1234},
                        {"+12", 12},
                        {"18446744073709551615", UINT64_MAX},
                        {"18446744073709551616", std::nullopt},
                        {"12a", std::nullopt},
                        {"-1", std::nullopt},
                        {"+", std::nullopt},
                        {"", std::nullopt},
                        {"1 2", std::nullopt},
                        {"1\x01", std::nullopt}};
  for (const auto& c : cases) {
    const std::string value = c.value;
    EXPECT_EQ(update::parse_content_length(&value), c.length) << c.value;
  }
  // A null pointer, meaning no header, gives nullopt.
  EXPECT_EQ(update::parse_content_length(nullptr), std::nullopt);
}

}  // namespace
}  // namespace mv
