#include "base/url_pattern.hpp"

#include <gtest/gtest.h>

namespace mv {
namespace {

struct Case {
  const char* pattern;
  const char* url;
  bool match;
};

bool matches(const char* pattern, const char* url) {
  auto p = UrlPattern::parse(pattern);
  EXPECT_TRUE(p) << pattern << ": " << p.error().message;
  auto u = Url::parse(url);
  EXPECT_TRUE(u) << url;
  return p && u && p->matches(*u);
}

TEST(UrlPattern, MatchesComponentByComponent) {
  const Case cases[] = {
      // A wildcard never reaches from the hostname into the path, query or fragment.
      {"https://*.marrowvalegame.com/*", "https://play.marrowvalegame.com/game?x=1#y", true},
      {"https://*.marrowvalegame.com/*", "https://a.b.marrowvalegame.com/", true},
      {"https://*.marrowvalegame.com/*", "https://evil.example/x.marrowvalegame.com/", false},
      {"https://*.marrowvalegame.com/*", "https://evil.example/?.marrowvalegame.com", false},
      {"https://*.marrowvalegame.com/*", "https://evil.example/#.marrowvalegame.com", false},
      {"https://*.marrowvalegame.com/*", "https://x.marrowvalegame.com.evil.example/", false},
      {"https://*.marrowvalegame.com/*", "https://evil.example@a.marrowvalegame.com/", false},
      {"https://*.marrowvalegame.com/*", "https://marrowvalegame.com/", false},
      {"https://*.marrowvalegame.com/*", "https://a.marrowvalegame.com:8443/", false},
      {"https://*.marrowvalegame.com/*", "http://a.marrowvalegame.com/", false},
      // Examples of the standard: a named group is one path segment.
      {"https://example.com/books/:id", "https://example.com/books/123", true},
      {"https://example.com/books/:id", "https://example.com/books/123/456", false},
      {"https://example.com/books/:id", "https://example.com/books/", false},
      {"https://example.com/books/:id", "https://example.com/books/123?q#h", true},
      {"https://example.com/*.jpg", "https://example.com/a/b.jpg", true},
      {"https://example.com/*.jpg", "https://example.com/a.png", false},
      {"https://:sub.example.com/", "https://www.example.com/", true},
      {"https://:sub.example.com/", "https://a.b.example.com/", false},
      {"https://example.com/foo", "https://example.com/foo/", false},
      {"https://example.com/foo?bar#baz", "https://example.com/foo?bar#baz", true},
      {"https://example.com/foo?bar#baz", "https://example.com/foo?bar", false},
      {"https://example.com/foo?bar", "https://example.com/foo?bar#any", true},
      {"https://example.com?q", "https://example.com/?q", true},
      // Components the text leaves out: no user information and the default port
      // inside a written authority; anything after the last one given.
      {"https://example.com", "https://example.com/any/path?q#h", true},
      {"https://example.com", "https://example.com:8443/", false},
      {"https://example.com", "https://u:p@example.com/", false},
      {"https://example.com:443/*", "https://example.com/x", true},
      {"https://example.com:8080/*", "https://example.com:8080/x", true},
      {"https://example.com:8080/*", "https://example.com/x", false},
      {"https://example.com:*/*", "https://example.com:9/x", true},
      {"https://user:*@example.com/", "https://user:secret@example.com/", true},
      {"https://user:*@example.com/", "https://other:secret@example.com/", false},
      // Literals compare with the parsed URL: scheme and host in lower case.
      {"HTTPS://Example.COM/Path", "https://EXAMPLE.com/Path", true},
      {"https://example.com/Path", "https://example.com/path", false},
      {"*://*", "mailto:someone@example.com", true},
      {"*://*", "http://127.0.0.1/x", true},
      {"*://*", "http://127.0.0.1:8080/x", false},
      {"*://*:*", "http://127.0.0.1:8080/x", true},
      {"mailto:*", "mailto:someone@example.com", true},
      {"mailto:*", "https://example.com/", false},
      {"https://example.com/\\*", "https://example.com/*", true},
      {"https://example.com/\\*", "https://example.com/x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matches(c.pattern, c.url), c.match) << c.pattern << " against " << c.url;
}

TEST(UrlPattern, ComponentsOfThePatternText) {
  auto p = UrlPattern::parse("https://*.marrowvalegame.com/*");
  ASSERT_TRUE(p);
  const char* expected[] = {"https", "", "", "*.marrowvalegame.com", "", "/*", "*", "*"};
  for (int c = 0; c < 8; ++c)
    EXPECT_EQ(p->component(static_cast<UrlPattern::Component>(c)), expected[c]) << c;
  auto q = UrlPattern::parse("https://example.com#top");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->component(UrlPattern::Pathname), "/");
  EXPECT_EQ(q->component(UrlPattern::Search), "");
  EXPECT_EQ(q->component(UrlPattern::Hash), "top");
}

TEST(UrlPattern, RefusesWhatItDoesNotImplementWithAMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {"*", "must start with a protocol"},
      {"example.com/*", "must start with a protocol"},
      {"/books/:id", "must start with a protocol"},
      {"https://example.com/(\\d+)", "regular-expression groups"},
      {"https://example.com/:id(\\d+)", "regular-expression groups"},
      {"http{s}://example.com/", "groups in braces"},
      {"https://example.com/:id?", "modifiers"},
      {"https://example.com/*?x", "modifiers"},
      {"https://example.com/a+", "must be escaped"},
      {"https://example.com/a b", "percent-encoded"},
      {"https://ex\xc3\xa4mple.com/", "percent-encoded"},
      {"https://example.com:99999/", "a port is a number up to 65535"},
      {"https://example.com:8a/", "a port is a number up to 65535"},
      {"https://example.com/\\", "lone"},
  };
  for (const auto& [pattern, words] : cases) {
    auto p = UrlPattern::parse(pattern);
    ASSERT_FALSE(p) << pattern;
    EXPECT_NE(p.error().message.find(words), std::string::npos) << p.error().message;
  }
}

TEST(UrlPattern, LongHostileUrlsAreMatchedInBoundedTime) {
  // Many wildcards against a long path that almost matches: one pass per part.
  auto p = UrlPattern::parse("https://example.com/*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(p);
  auto u = Url::parse("https://example.com/" + std::string(200000, 'a'));
  ASSERT_TRUE(u);
  EXPECT_FALSE(p->matches(*u));
}

}  // namespace
}  // namespace mv
