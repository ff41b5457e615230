/*
 * Checks `mv::glob::matches`, which must match the whole text, case-sensitively. It supports "*",
 * a one-character "?", bracket classes with "!" or "^" negation and ranges, and backslash escapes.
 * A second test guards against runaway matching time when a pattern has many stars.
 */
#include "base/glob.hpp"

#include <gtest/gtest.h>

namespace {

// One row of the table: a pattern, a text, and whether they must match.
struct Case {
  const char* pattern;
  const char* text;
  bool match;
};

TEST(Glob, MatchesWholeTextCaseSensitively) {
  const Case cases[] = {
      // The opener's URL scope.
      {"https://*", "https://example.com/a/b?c#d", true},
      {"https://*", "https://", true},
      {"https://*", "HTTPS://example.com/", false},
      {"https://*", "http://example.com/", false},
      {"https://*", " https://example.com/", false},
      {"http://*", "https://example.com/", false},
      {"mailto:*", "mailto:someone@example.com", true},
      {"tel:*", "tel:+1-555-0100", true},
      {"tel:*", "file:///etc/passwd", false},
      // Window labels.
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "mai", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"m*n", "main", true},
      {"m*n", "mainx", false},
      {"*a*b*c*", "xxaxxbxxcxx", true},
      {"*a*b*c*", "xxaxxcxxbxx", false},
      {"a*b*a", "aba", true},
      {"a**a", "a", false},
      // "?" is one character, also a multi-byte one.
      {"?", "a", true},
      {"?", "", false},
      {"??", "a", false},
      {"wi?dow", "wi/dow", true},
      {"caf?", "caf\xc3\xa9", true},
      {"caf??", "caf\xc3\xa9", false},
      // Classes.
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "bx", true},
      {"[!a-c]x", "bx", false},
      {"[^a-c]x", "dx", true},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[\\]]", "]", true},
      {"[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true},
      {"[abc", "[abc", true},  // unclosed: a literal "["
      {"[abc", "a", false},
      // Escapes.
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"a\\?", "a?", true},
      {"a\\?", "ab", false},
      {"a\\", "a\\", true},
  };
  // On failure, the message quotes both the pattern and the text.
  for (const auto& c : cases)
    EXPECT_EQ(mv::glob::matches(c.pattern, c.text), c.match)
        << '"' << c.pattern << "\" vs \"" << c.text << '"';
}

// Many stars against a long non-matching text must not take exponential time.
TEST(Glob, StarsStayPolynomial) {
  // The text has 10000 'a's and no 'b', so the first pattern must fail, and quickly. The second
  // pattern ends in "*", so it matches.
  const std::string text(10000, 'a');
  EXPECT_FALSE(mv::glob::matches("*a*a*a*a*a*a*a*a*a*a*a*a*b", text));
  EXPECT_TRUE(mv::glob::matches("*a*a*a*a*a*a*a*a*a*a*a*a*", text));
}

}  // namespace
