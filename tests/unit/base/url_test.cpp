// The component getters, origins and failure messages of mv::Url. Serialization itself is
// judged against Node by url_vs_node over tests/data/url-corpus.tsv.
#include "base/url.hpp"

#include <gtest/gtest.h>

namespace {

mv::Url parse(std::string_view s) {
  auto u = mv::Url::parse(s);
  EXPECT_TRUE(u.has_value()) << s << ": " << (u ? "" : u.error().message);
  return u.value_or(mv::Url::parse("invalid:").value());
}

struct Components {
  const char* input;
  const char* scheme;
  const char* username;
  const char* password;
  std::optional<const char*> host;
  std::optional<std::uint16_t> port;
  const char* path;
  std::optional<const char*> query;
  std::optional<const char*> fragment;
  bool opaque;
};

TEST(Url, Components) {
  const Components cases[] = {
      {"HTTPS://u:p@Example.COM:8443/a/b?q=1#f", "https", "u", "p", "example.com", 8443, "/a/b",
       "q=1", "f", false},
      {"https://example.com:443", "https", "", "", "example.com", std::nullopt, "/", std::nullopt,
       std::nullopt, false},
      {"http://[::1]:80/?#", "http", "", "", "[::1]", std::nullopt, "/", "", "", false},
      {"http://u@0x7f.1/", "http", "u", "", "127.0.0.1", std::nullopt, "/", std::nullopt,
       std::nullopt, false},
      {"http://:p@h/", "http", "", "p", "h", std::nullopt, "/", std::nullopt, std::nullopt, false},
      {"file:///C|/x", "file", "", "", "", std::nullopt, "/C:/x", std::nullopt, std::nullopt,
       false},
      {"mailto:a@b?subject=x#y", "mailto", "", "", std::nullopt, std::nullopt, "a@b", "subject=x",
       "y", true},
      {"sc://h", "sc", "", "", "h", std::nullopt, "", std::nullopt, std::nullopt, false},
      {"sc://", "sc", "", "", "", std::nullopt, "", std::nullopt, std::nullopt, false},
      {"sc:/.//p", "sc", "", "", std::nullopt, std::nullopt, "//p", std::nullopt, std::nullopt,
       false},
      {"sc:", "sc", "", "", std::nullopt, std::nullopt, "", std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const mv::Url u = parse(c.input);
    EXPECT_EQ(u.scheme(), c.scheme);
    EXPECT_EQ(u.username(), c.username);
    EXPECT_EQ(u.password(), c.password);
    EXPECT_EQ(u.host().has_value(), c.host.has_value());
    if (c.host && u.host()) {
      EXPECT_EQ(*u.host(), *c.host);
    }
    EXPECT_EQ(u.port(), c.port);
    EXPECT_EQ(u.path(), c.path);
    EXPECT_EQ(u.query().has_value(), c.query.has_value());
    if (c.query && u.query()) {
      EXPECT_EQ(*u.query(), *c.query);
    }
    EXPECT_EQ(u.fragment().has_value(), c.fragment.has_value());
    if (c.fragment && u.fragment()) {
      EXPECT_EQ(*u.fragment(), *c.fragment);
    }
    EXPECT_EQ(u.has_opaque_path(), c.opaque);
  }
}

// A parsed URL used as a base keeps every component, including the "/." shield and
// credentials, so resolving against it equals resolving against its text.
TEST(Url, BaseObjectAndBaseTextAgree) {
  const std::pair<const char*, const char*> cases[] = {
      {"../x?y", "https://u:p@h:8443/a/b/c?q#f"},
      {"#g", "sc:opaque?q#f"},
      {"x", "sc:/.//p/q"},
      {"?z", "file:///C:/a"},
      {"", "http://h/a?q#f"},
      {"//[::1]/x", "ws://h/"},
  };
  for (const auto& [input, base] : cases) {
    const mv::Url b = parse(base);
    auto via_object = mv::Url::parse(input, &b);
    auto via_text = mv::Url::parse(input, base);
    ASSERT_TRUE(via_object && via_text) << input;
    EXPECT_EQ(via_object->href(), via_text->href()) << input << " against " << base;
  }
}

TEST(Url, Origins) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://Example.com:443/x", "https://example.com"},
      {"https://example.com:8443/x", "https://example.com:8443"},
      {"http://[::1]:3002/play", "http://[::1]:3002"},
      {"ws://h/", "ws://h"},
      {"ftp://h:21/", "ftp://h"},
      {"blob:https://h:1/uuid", "https://h:1"},
      {"blob:ftp://h/uuid", "null"},
      {"blob:nothing", "null"},
      {"file:///x", "null"},
      {"data:text/plain,x", "null"},
      {"https-ish://h/", "null"},
  };
  for (const auto& [input, origin] : cases) EXPECT_EQ(parse(input).origin(), origin) << input;
}

TEST(Url, SameOrigin) {
  const mv::Url a = parse("https://kestrin.localhost/index.html");
  EXPECT_TRUE(a.same_origin(parse("HTTPS://KESTRIN.localhost:443/other?q")));
  EXPECT_FALSE(a.same_origin(parse("http://kestrin.localhost/index.html")));
  EXPECT_FALSE(a.same_origin(parse("https://kestrin.localhost:8443/")));
  EXPECT_FALSE(a.same_origin(parse("https://kestrin.localhost.evil.test/")));
  EXPECT_FALSE(a.same_origin(parse("https://evil.test/?https://kestrin.localhost")));
  // Opaque origins never match, not even the same text.
  EXPECT_FALSE(parse("data:,x").same_origin(parse("data:,x")));
  EXPECT_FALSE(parse("file:///a").same_origin(parse("file:///a")));
}

// What the pop-up policy compares: the host with case folded, port and credentials apart.
TEST(Url, HostIsComparableByBytes) {
  for (const char* s : {"https://ACCOUNTS.example.com/", "https://accounts.example.com:8443/x",
                        "https://u:p@accounts.example.com/", "https://accounts.%65xample.com/",
                        "https://accounts.example.com\\path"})
    EXPECT_EQ(parse(s).host(), std::optional<std::string_view>("accounts.example.com")) << s;
  for (const char* s :
       {"https://accounts.example.com./", "https://accounts.example.com@evil.test/",
        "https://evil.test#@accounts.example.com", "https://a.accounts.example.com/"})
    EXPECT_NE(parse(s).host(), std::optional<std::string_view>("accounts.example.com")) << s;
}

// Hosts as the web engine reads them: symbols and emoji stay valid, hyphen placement and
// DNS lengths are not judged, ß is kept (non-transitional) and the other full stops split
// labels.
TEST(Url, InternationalHosts) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://\xf0\x9f\x92\xa9.la/", "xn--ls8h.la"},
      {"http://xn--ls8h.la/", "xn--ls8h.la"},
      {"http://XN--LS8H.LA/", "xn--ls8h.la"},
      {"http://\xe2\x98\x83.net/", "xn--n3h.net"},
      {"http://xn--n3h.net/", "xn--n3h.net"},
      {"http://\xe2\x99\xa5.example/", "xn--g6h.example"},
      {"http://stra\xc3\x9f"
       "e.de/",
       "xn--strae-oqa.de"},
      {"http://a\xe3\x80\x82"
       "b\xef\xbc\x8e"
       "c/",
       "a.b.c"},
      {"http://-\xc3\xa9-.com/", "xn-----bja.com"},
      {"http://\xc3\xa9\xc3\xa9--x.com/", "xn----x-9laa.com"},
      {"http://\xc3\xa9"
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com/",
       "xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-9cg.com"},
  };
  for (const auto& [input, host] : cases)
    EXPECT_EQ(parse(input).host(), std::optional<std::string_view>(host)) << input;
}

// A host is page input. One whose mapping makes it several times longer still comes out
// whole (U+3316 is six katakana), and one past the bounds fails with a message.
TEST(Url, HostSizeIsBounded) {
  std::string grown, written;
  for (int i = 0; i < 200; ++i) {
    grown += "\xe3\x8c\x96.";
    written += "\xe3\x82\xad\xe3\x83\xad\xe3\x83\xa1\xe3\x83\xbc\xe3\x83\x88\xe3\x83\xab.";
  }
  const mv::Url a = parse("http://" + grown + "/");
  EXPECT_EQ(a.host(), parse("http://" + written + "/").host());
  ASSERT_TRUE(a.host());
  EXPECT_GT(a.host()->size(), 3 * grown.size());

  std::string long_label;
  for (int i = 0; i < 1001; ++i) long_label += "\xc3\xa9";
  for (const std::string& host : {std::string(std::size_t{1} << 21, 'a'), long_label}) {
    auto u = mv::Url::parse("http://" + host + "/");
    ASSERT_FALSE(u.has_value());
    EXPECT_EQ(u.error().message, "invalid international domain name: too long");
  }
}

TEST(Url, FailureMessages) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/patch/latest.json", nullptr, "relative URL without a base"},
      {"example.com", nullptr, "relative URL without a base"},
      {"x", "mailto:a@b", "relative URL without a base"},
      {"http://", nullptr, "empty host"},
      {"http://h:65536/", nullptr, "invalid port number"},
      {"http://h:8o/", nullptr, "invalid port number"},
      {"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
      {"http://[::1/", nullptr, "invalid IPv6 address"},
      {"http://[1::2::3]/", nullptr, "invalid IPv6 address"},
      {"http://a%25b/", nullptr, "invalid domain character"},
      {"http://a<b/", nullptr, "invalid domain character"},
      {"sc://a<b/", nullptr, "invalid host character"},
      {"http://u@/", nullptr, "credentials without a host"},
      {"http://xn--a.com/", nullptr, "invalid international domain name: bad A-label"},
      {"http://a\xe2\x80\x8c"
       "b.com/",
       nullptr,
       "invalid international domain name: string contains a forbidden context-j character"},
      {"http://\xd7\x90.1a.com/", nullptr,
       "invalid international domain name: string has forbidden bi-directional properties"},
      {"http://\xcc\x81"
       "e.com/",
       nullptr,
       "invalid international domain name: string contains a forbidden leading combining "
       "character"},
      {"http://a\xef\xbf\xbd.com/", nullptr,
       "invalid international domain name: string contains a disallowed character"},
      {"x", "relative", "invalid base URL: relative URL without a base"},
  };
  for (const auto& [input, base, message] : cases) {
    auto u = base ? mv::Url::parse(input, std::string_view(base)) : mv::Url::parse(input);
    ASSERT_FALSE(u.has_value()) << input;
    EXPECT_EQ(u.error().message, message) << input;
  }
}

// Hosts from a page are arbitrary bytes; invalid UTF-8 is read as U+FFFD, never trusted.
TEST(Url, InvalidUtf8) {
  EXPECT_EQ(parse("http://h/\xff\xc3").href(), "http://h/%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(parse("http://h/\xed\xa0\x80").href(), "http://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(parse("http://h/?\xe2\x82").href(), "http://h/?%EF%BF%BD");
  EXPECT_FALSE(mv::Url::parse("http://\xff.com/").has_value());
  EXPECT_FALSE(mv::Url::parse("http://%ff.com/").has_value());
}

}  // namespace
