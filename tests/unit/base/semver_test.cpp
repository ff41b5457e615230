#include "base/semver.hpp"

#include <gtest/gtest.h>

namespace {

mv::SemVer v(std::string_view s) {
  auto r = mv::SemVer::parse(s);
  EXPECT_TRUE(r.has_value()) << s << ": " << (r ? "" : r.error().message);
  return r.value_or(mv::SemVer{});
}

TEST(SemVer, ParsesAndPrintsCanonically) {
  const char* cases[] = {"0.0.0",
                         "1.2.3",
                         "10.20.30",
                         "1.0.0-alpha",
                         "1.0.0-alpha.1",
                         "1.0.0-0.3.7",
                         "1.0.0-x.7.z.92",
                         "1.0.0-x-y-z.--",
                         "1.0.0+20130313144700",
                         "1.0.0-beta+exp.sha.5114f85",
                         "1.0.0+21AF26D3----117B344092BD",
                         "1.0.0+0001",
                         "18446744073709551615.0.0",
                         "1.0.0-99999999999999999999999"};
  for (const char* s : cases) EXPECT_EQ(v(s).to_string(), s);
  auto r = v("1.0.0-rc.1+build.01");
  EXPECT_EQ(r.major, 1u);
  EXPECT_EQ(r.pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(r.build, (std::vector<std::string>{"build", "01"}));
}

TEST(SemVer, RejectsWithReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "empty string, expected a semver version"},
      {"1", "unexpected end of input after major version number"},
      {"1.2", "unexpected end of input after minor version number"},
      {"1.2.", "unexpected end of input while parsing patch version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.02.3", "invalid leading zero in minor version number"},
      {"1.2.03", "invalid leading zero in patch version number"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a+", "empty identifier segment in build metadata"},
      {"1.2.3+a+b", "unexpected character '+' in build metadata"},
      {"1.2.3-a_b", "unexpected character '_' in pre-release identifier"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {" 1.2.3", "unexpected character ' ' while parsing major version number"},
      {"v1.2.3", "unexpected character 'v' while parsing major version number"},
      {"1.2.3.4", "unexpected character '.' after patch version number"},
      {"a.b.c", "unexpected character 'a' while parsing major version number"},
      {"1.2.3\n", "unexpected character byte 0x0a after patch version number"},
      {"18446744073709551616.0.0", "value of major version number exceeds 18446744073709551615"},
  };
  for (const auto& [in, msg] : cases) {
    auto r = mv::SemVer::parse(in);
    ASSERT_FALSE(r.has_value()) << in;
    EXPECT_EQ(r.error().message, msg) << in;
  }
}

TEST(SemVer, LeadingVsAreRemovedOnlyByTheLenientParse) {
  EXPECT_EQ(mv::SemVer::parse_lenient_v("v1.2.0").value(), v("1.2.0"));
  EXPECT_EQ(mv::SemVer::parse_lenient_v("vv1.2.0").value(), v("1.2.0"));
  EXPECT_EQ(mv::SemVer::parse_lenient_v("1.2.0").value(), v("1.2.0"));
  EXPECT_FALSE(mv::SemVer::parse_lenient_v("V1.2.0").has_value());
  EXPECT_FALSE(mv::SemVer::parse_lenient_v("v").has_value());
  EXPECT_FALSE(mv::SemVer::parse_lenient_v(" v1.2.0").has_value());
}

// Each row is strictly ascending under precedence.
TEST(SemVer, PrecedenceChain) {
  const char* chain[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                         "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                         "1.0.1",        "1.1.0",         "2.0.0-0",          "2.0.0-9",
                         "2.0.0-10",     "2.0.0-1a",      "2.0.0-A",          "2.0.0-a",
                         "2.0.0",        "10.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    EXPECT_EQ(v(chain[i]).precedence(v(chain[i + 1])), std::strong_ordering::less)
        << chain[i] << " < " << chain[i + 1];
    EXPECT_EQ(v(chain[i + 1]).precedence(v(chain[i])), std::strong_ordering::greater);
  }
  EXPECT_EQ(v("1.0.0+a").precedence(v("1.0.0+b")), std::strong_ordering::equal);
  EXPECT_EQ(v("1.0.0-1+z").precedence(v("1.0.0-1")), std::strong_ordering::equal);
}

// Ascending under the tie-break on build metadata used by the update check.
TEST(SemVer, TotalOrderChain) {
  const char* chain[] = {"1.4.0-rc.1+9", "1.4.0",       "1.4.0+0",
                         "1.4.0+1",      "1.4.0+01",    "1.4.0+001",
                         "1.4.0+2",      "1.4.0+10",    "1.4.0+99999999999999999999",
                         "1.4.0+1a",     "1.4.0+A",     "1.4.0+a",
                         "1.4.0+a.0",    "1.4.0+a.0.0", "1.4.0+b",
                         "1.4.1"};
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    EXPECT_EQ(v(chain[i]).total_order(v(chain[i + 1])), std::strong_ordering::less)
        << chain[i] << " < " << chain[i + 1];
    EXPECT_EQ(v(chain[i + 1]).total_order(v(chain[i])), std::strong_ordering::greater);
  }
  EXPECT_EQ(v("1.4.0+exp.7").total_order(v("1.4.0+exp.7")), std::strong_ordering::equal);
}

TEST(SemVer, DiffersLooksAtEveryPart) {
  EXPECT_FALSE(v("1.2.3-rc.1+b.7").differs(v("1.2.3-rc.1+b.7")));
  for (const char* other :
       {"1.2.4-rc.1+b.7", "1.2.3-rc.2+b.7", "1.2.3+b.7", "1.2.3-rc.1", "1.2.3-rc.1+b.07"})
    EXPECT_TRUE(v("1.2.3-rc.1+b.7").differs(v(other))) << other;
  // An older announced version differs, which is what allowing downgrades relies on.
  EXPECT_TRUE(v("0.9.0").differs(v("1.0.0")));
}

}  // namespace
