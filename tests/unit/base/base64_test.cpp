/*
 * Checks the base64 codec through `mv::base64::encode` and `decode`. The tests cover round trips
 * of every prefix of a byte string, standard vectors, the exact failure text for each kind of
 * malformed input, and a multi-line payload. `decode` returns a value that is tested with
 * `has_value()` and, on failure, carries `error().message`.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

namespace {

// Turns decoded bytes into a string so they can be compared with the plain input.
std::string text(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

TEST(Base64, RoundTripsEveryTailLength) {
  // The length 11 is given explicitly because the literal starts with a NUL byte. The prefixes of
  // 0 to 11 bytes cover every length modulo 3, so the output has no padding, "==", and "=".
  const std::string bytes = std::string("\x00\xff\x10 marrow\x80", 11);
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::string in = bytes.substr(0, n);
    const std::string enc = mv::base64::encode(in);
    // Output is always padded to whole groups of four symbols, even for the empty input.
    EXPECT_EQ(enc.size() % 4, 0u);
    auto dec = mv::base64::decode(enc);
    ASSERT_TRUE(dec.has_value()) << enc << ": " << dec.error().message;
    EXPECT_EQ(text(*dec), in);
  }
}

TEST(Base64, KnownVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [plain, enc] : cases) {
    EXPECT_EQ(mv::base64::encode(std::string_view(plain)), enc);
    auto dec = mv::base64::decode(enc);
    ASSERT_TRUE(dec.has_value()) << enc;
    EXPECT_EQ(text(*dec), plain);
  }
}

// The failure text names the first fault in a fixed order; the updater passes it on as is.
TEST(Base64, FailureTexts) {
  // When several faults apply, these cases fix which one is reported. For example, "!m9v\n"
  // reports the newline at offset 4, not the "!" at offset 0. "Zh==" and "Zm9=" are refused
  // because their last symbol carries bits that the shorter final group cannot hold.
  const std::pair<std::string, std::string> cases[] = {
      {"Zm9v!mFy", "Invalid symbol 33, offset 4."},
      {"Zm9vYmFy\n", "Invalid symbol 10, offset 8."},
      {"!m9v\n", "Invalid symbol 10, offset 4."},  // a stray last byte is reported first
      {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
      {"Zg==Zm9v", "Invalid symbol 61, offset 2."},  // padding inside the text
      {"Zm9=v", "Invalid symbol 61, offset 3."},
      {"Z===", "Invalid symbol 61, offset 1."},
      {"====", "Invalid symbol 61, offset 0."},
      {"Zg=a", "Invalid symbol 61, offset 2."},
      {"Zm9vY", "Invalid input length: 5"},
      {"Z", "Invalid input length: 1"},
      {"Zg", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm8==", "Invalid symbol 61, offset 3."},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm9vZm9=", "Invalid last symbol 57, offset 6."},
      {"-_8=", "Invalid symbol 45, offset 0."},  // URL-safe alphabet is not accepted
  };
  // Each input must fail, and the message must match in full.
  for (const auto& [in, msg] : cases) {
    auto r = mv::base64::decode(in);
    ASSERT_FALSE(r.has_value()) << in;
    EXPECT_EQ(r.error().message, msg) << in;
  }
}

// A public key as the updater settings carry it: base64 of a two-line key file.
TEST(Base64, DecodesMultiLinePayload) {
  // The text is taken as opaque bytes, and only the round trip through encode and decode is
  // checked, newlines included.
  const std::string file =
      "untrusted comment: minisign public key "
      "0123456789ABCDEF\nRWQBI0VniavN7+Y5dJyjtrfC3Q2TYHwDK4wNqh7bIlT7xA8jzUL2DY0W\n";
  auto dec = mv::base64::decode(mv::base64::encode(file));
  ASSERT_TRUE(dec.has_value());
  EXPECT_EQ(text(*dec), file);
}

}  // namespace
