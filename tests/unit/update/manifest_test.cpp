/*
 * Exercises read_manifest, which turns manifest JSON into a version, optional notes and pub_date,
 * an optional platforms map of url and signature entries, and an optional top-level url and
 * signature. Successful cases check that a leading "v" is stripped, that "name" can stand for
 * "version", and that unknown keys are ignored. The refusal table fixes the exact error text for
 * each rejected shape, including duplicate keys at any depth, relative URLs and excessive nesting.
 * Without a platforms map the top-level url and signature are required; with one they may be
 * absent.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

namespace mv {
namespace {

// A valid platform entry, reused wherever a case needs some platforms map.
constexpr const char* kEntry = R"({"url":"https://dl.example/p.exe","signature":"SIG"})";

// Wraps the given fields in an object that also holds one valid platform, so head alone decides
// whether the manifest is accepted.
std::string with_platforms(const std::string& head) {
  return "{" + head + R"(,"platforms":{"windows-x86_64":)" + kEntry + "}}";
}

TEST(Manifest, ReadsAFullManifest) {
  auto m = update::read_manifest(std::string_view(R"({
    "version": "v2.0.0-rc.1+b5", "notes": "Fixes", "pub_date": "2024-05-01T12:00:00.50-03:30",
    "platforms": {"windows-x86_64": {"url": "https://dl.example/w.exe", "signature": "S1", "size": 3},
                  "linux-x86_64": {"url": "https://dl.example/l", "signature": "S2"}},
    "url": "https://dl.example/unused", "extra": [1, {"x": null}]})"));
  ASSERT_TRUE(m) << m.error().message;
  // The leading "v" is dropped; pre-release and build parts are kept.
  EXPECT_EQ(m->version.to_string(), "2.0.0-rc.1+b5");
  EXPECT_EQ(m->notes, "Fixes");
  ASSERT_TRUE(m->pub_date);
  // The fraction .50 is written back as .5, and the -03:30 offset is kept, not converted.
  EXPECT_EQ(m->pub_date->to_string(), "2024-05-01T12:00:00.5-03:30");
  ASSERT_TRUE(m->platforms);
  EXPECT_EQ(m->platforms->size(), 2u);
  EXPECT_EQ(m->platforms->at("windows-x86_64").signature, "S1");
  EXPECT_EQ(m->platforms->at("linux-x86_64").url.href(), "https://dl.example/l");
}

TEST(Manifest, VersionSpellings) {
  // More than one leading "v" is stripped too, and "name" is accepted in place of "version".
  for (const char* head : {R"("version":"2.0.0")", R"("version":"v2.0.0")",
                           R"("version":"vv2.0.0")", R"("name":"2.0.0")", R"("name":"v2.0.0")"}) {
    auto m = update::read_manifest(with_platforms(head));
    ASSERT_TRUE(m) << head << ": " << m.error().message;
    EXPECT_EQ(m->version.to_string(), "2.0.0") << head;
  }
}

TEST(Manifest, TopLevelPackageWithoutPlatforms) {
  auto m = update::read_manifest(std::string_view(
      R"({"version":"1.0.0","url":"https://dl.example/p.exe","signature":"SIG","notes":null,"pub_date":null})"));
  ASSERT_TRUE(m) << m.error().message;
  // Without platforms the top-level package is used; notes and pub_date given as null read as
  // absent.
  EXPECT_FALSE(m->platforms);
  EXPECT_EQ(m->url->href(), "https://dl.example/p.exe");
  EXPECT_EQ(m->signature, "SIG");
  EXPECT_FALSE(m->notes);
  EXPECT_FALSE(m->pub_date);
}

TEST(Manifest, Refusals) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // empty: any message from the underlying parser
  };
  // "name" and "version" are one field, so giving both is a duplicate `version`. Duplicates are
  // refused even inside ignored keys. A top-level url must be absolute even when platforms exist.
  // url is checked before signature. Nesting 200 deep trips the recursion limit.
  const Case cases[] = {
      {"no version", R"({"url":"https://a.example/p","signature":"S"})", "missing field `version`"},
      {"version and name", with_platforms(R"("version":"1.0.0","name":"1.0.0")"),
       "duplicate field `version`"},
      {"name then version", with_platforms(R"("name":"1.0.0","version":"1.0.0")"),
       "duplicate field `version`"},
      {"version twice", with_platforms(R"("version":"1.0.0","version":"2.0.0")"),
       "duplicate field `version`"},
      {"duplicate inside an entry",
       R"({"version":"1.0.0","platforms":{"w":{"url":"https://a.example/p","signature":"S","signature":"T"}}})",
       "duplicate field `signature`"},
      {"duplicate platform key",
       std::string(R"({"version":"1.0.0","platforms":{"w":)") + kEntry + R"(,"w":)" + kEntry + "}}",
       "duplicate field `w`"},
      {"duplicate in an ignored key", with_platforms(R"("version":"1.0.0","extra":{"a":1,"a":2})"),
       "duplicate field `a`"},
      {"malformed version", with_platforms(R"("version":"1.0")"), ""},
      {"version not a string", with_platforms(R"("version":2)"),
       "invalid type: integer `2`, expected a string"},
      {"notes not a string", with_platforms(R"("version":"1.0.0","notes":["x"])"),
       "invalid type: sequence, expected a string"},
      {"malformed pub_date",
       with_platforms(R"("version":"1.0.0","pub_date":"2024-13-01T00:00:00Z")"),
       "invalid value for `pub_date`: "},
      {"no url", R"({"version":"1.0.0","signature":"S"})",
       "the `url` field was not set on the updater response"},
      {"no signature", R"({"version":"1.0.0","url":"https://a.example/p"})",
       "the `signature` field was not set on the updater response"},
      {"url checked before signature", R"({"version":"1.0.0"})",
       "the `url` field was not set on the updater response"},
      {"relative top-level url even with platforms",
       with_platforms(R"("version":"1.0.0","url":"p.exe")"), ""},
      {"entry without signature",
       R"({"version":"1.0.0","platforms":{"w":{"url":"https://a.example/p"}}})",
       "missing field `signature`"},
      {"entry without url", R"({"version":"1.0.0","platforms":{"w":{"signature":"S"}}})",
       "missing field `url`"},
      {"entry with a relative url",
       R"({"version":"1.0.0","platforms":{"w":{"url":"/p","signature":"S"}}})", ""},
      {"entry that is not an object",
       R"({"version":"1.0.0","platforms":{"w":"https://a.example/p"}})",
       "invalid type: string \"https://a.example/p\", expected struct PlatformEntry"},
      {"platforms null",
       R"({"version":"1.0.0","platforms":null,"url":"https://a.example/p","signature":"S"})",
       "invalid type: null, expected a map"},
      {"not an object", R"(["1.0.0"])", "invalid type: sequence, expected struct UpdateManifest"},
      {"not JSON", "<html>", ""},
      {"nested too deeply", std::string(200, '[') + std::string(200, ']'),
       "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = update::read_manifest(c.text);
    ASSERT_FALSE(m);
    // Three ways of checking: an empty expected text only needs some message, one ending in ": "
    // is a prefix that must be followed by more, anything else must match exactly.
    if (c.message.empty()) {
      EXPECT_FALSE(m.error().message.empty());
    } else if (c.message.ends_with(": ")) {
      EXPECT_TRUE(m.error().message.starts_with(c.message)) << m.error().message;
      EXPECT_GT(m.error().message.size(), c.message.size());
    } else {
      EXPECT_EQ(m.error().message, c.message);
    }
  }
}

TEST(Manifest, WithPlatformsTheTopLevelPackageIsNotRequired) {
  auto m = update::read_manifest(with_platforms(R"("version":"1.0.0")"));
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_FALSE(m->url);
  EXPECT_FALSE(m->signature);
}

}  // namespace
}  // namespace mv
