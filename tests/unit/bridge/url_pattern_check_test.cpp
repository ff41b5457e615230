// The build step that refuses remote URL patterns the shell cannot match. It runs on the
// build machine, so only a native tree checks it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

TEST(Resolve, TheBuildRefusesPatternsTheShellCannotMatch) {
  const std::string file = ::testing::TempDir() + "/patterns.txt";
  {
    std::ofstream out(file);
    out << "grants/ok.json\thttps://*.marrowvalegame.com/*\n"
        << "grants/regexp.json\thttps://example.com/(a|b)\n"
        << "grants/bare.json\texample.com\n";
  }
  std::string output;
  FILE* p = popen((std::string(MV_URL_PATTERN_CHECK) + " " + file + " 2>&1").c_str(), "r");
  ASSERT_TRUE(p);
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) output += buffer;
  const int status = pclose(p);
  EXPECT_NE(status, 0);
  EXPECT_EQ(output,
            "grants/regexp.json: URL pattern https://example.com/(a|b): pathname \"/(a|b)\": "
            "regular-expression groups \"(...)\" are not supported\n"
            "grants/bare.json: a URL pattern must start with a protocol, as in \"https://\"\n");
}

}  // namespace
