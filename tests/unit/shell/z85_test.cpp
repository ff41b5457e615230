/*
 * Checks the Z85 encoder against fixed vectors and its refusal of a length that is not a multiple
 * of four, then checks that make_invoke_key gives 20-character keys drawn from the listed alphabet
 * and a new key on each call.
 */
#include "base/z85.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

#include "shell/invoke_key.hpp"

namespace {

TEST(Z85, KnownVectors) {
  std::array<std::uint8_t, 16> zeros{};
  EXPECT_EQ(mv::z85::encode(zeros).value(), std::string(20, '0'));
  // The reference vector of the encoding's definition.
  std::array<std::uint8_t, 8> hello{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(mv::z85::encode(hello).value(), "HelloWorld");
  std::array<std::uint8_t, 4> ones{0xff, 0xff, 0xff, 0xff};
  // Four bytes become five characters; this ratio is why 16 bytes give 20 and 8 give 10.
  EXPECT_EQ(mv::z85::encode(ones).value(), "%nSc0");
  std::array<std::uint8_t, 3> odd{};
  // Three bytes is not a multiple of four, so encode returns an empty result instead of padding.
  EXPECT_FALSE(mv::z85::encode(odd).has_value());
}

TEST(InvokeKey, TwentyCharactersOfTheAlphabetAndFreshEachTime) {
  const std::string alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto key = mv::shell::make_invoke_key();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->size(), 20u);
    EXPECT_EQ(key->find_first_not_of(alphabet), std::string::npos) << *key;
    seen.insert(*key);
  }
  // 50 distinct keys from 50 calls; one repeat fails the test.
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
