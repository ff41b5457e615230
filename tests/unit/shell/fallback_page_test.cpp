// The fallback page as the build embedded it: the only asset of the local origin, made
// from the game page URL of the shipped configuration.
#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/utf8.hpp"
#include "shell/settings.hpp"

namespace mv {
namespace {

std::string brotli_decompress(const app::EmbeddedAsset& asset) {
  std::string out(1 << 20, '\0');
  std::size_t size = out.size();
  const auto result = BrotliDecoderDecompress(asset.size, asset.data, &size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  EXPECT_EQ(result, BROTLI_DECODER_RESULT_SUCCESS);
  out.resize(result == BROTLI_DECODER_RESULT_SUCCESS ? size : 0);
  return out;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(FallbackPage, IsTheOnlyAssetAndForwardsToTheGamePage) {
  auto s = shell::build_shell_settings();
  ASSERT_TRUE(s.has_value()) << s.error().message;
  ASSERT_NE(s->assets, nullptr);
  ASSERT_EQ(s->assets->size(), 1u);
  const auto it = s->assets->find("/index.html");
  ASSERT_NE(it, s->assets->end());
  ASSERT_TRUE(it->second.brotli);

  const std::string page = brotli_decompress(it->second);
  ASSERT_FALSE(page.empty());
  EXPECT_TRUE(utf8::is_valid(page));
  const std::string game_url = s->find_window("main")->url;
  ASSERT_TRUE(game_url.starts_with("https://")) << game_url;

  EXPECT_TRUE(std::regex_search(page, std::regex("^<!doctype html>", std::regex::icase)));
  EXPECT_TRUE(contains(page, "<html lang=\"th\">"));
  EXPECT_TRUE(contains(page, "<meta charset=\"utf-8\""));
  EXPECT_TRUE(
      contains(page, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\""));
  EXPECT_TRUE(contains(page, "<title>Marrowvale Online</title>"));
  // Filled in at build time: no placeholder survives, and every URL is the game page.
  EXPECT_FALSE(contains(page, "{{")) << page;
  EXPECT_TRUE(contains(page, "<meta http-equiv=\"refresh\" content=\"0; url=" + game_url + "\""));
  EXPECT_TRUE(
      contains(page, "<a href=\"" + game_url + "\" style=\"color: #ffd27a\">" + game_url + "</a>"))
      << page;

  // "Opening Marrowvale Online", ending in the single ellipsis character.
  EXPECT_TRUE(contains(page, "<p>กำลังเปิด Marrowvale Online\u2026</p>"));
  // White text in the system font on the dark violet background, centred.
  EXPECT_TRUE(std::regex_search(page, std::regex(R"(background(-color)?:\s*#100b30;)")));
  EXPECT_TRUE(std::regex_search(page, std::regex(R"([^-]color:\s*#fff;)")));
  EXPECT_TRUE(std::regex_search(page, std::regex(R"(font-family:\s*system-ui,\s*sans-serif;)")));
  EXPECT_TRUE(std::regex_search(page, std::regex(R"(place-content:\s*center;)")));
  EXPECT_TRUE(std::regex_search(page, std::regex(R"(text-align:\s*center;)")));
}

}  // namespace
}  // namespace mv
