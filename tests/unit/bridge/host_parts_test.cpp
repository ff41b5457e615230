/*
 * Unit tests for host helpers. browser_arguments assembles the engine's extra switches from
 * configured text, the autoplay wish and a proxy, which parse_proxy_url and
 * autoplay_without_gesture read back. local_url and page_origin map shell and page addresses to
 * per-platform origins. find_asset resolves a request path in the embedded asset table and
 * asset_bytes unpacks the entry, here brotli-compressed by a local helper, while content_type_for
 * picks its MIME type. The missing-runtime dialog body is checked for a single link showing its
 * own address.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "base/url.hpp"
#include "bridge/assets.hpp"
#include "bridge/browser_args.hpp"
#include "bridge/host.hpp"
#include "bridge/runtime_dialog.hpp"

namespace mv::bridge {
namespace {

// The switch line the cases expect when nothing is configured and no autoplay or proxy is asked
// for.
constexpr const char* kDefault = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

TEST(BrowserArguments, ConfiguredTextWinsOtherwiseDefaultsAutoplayProxy) {
  const BrowserProxy http{BrowserProxy::Kind::Http, "proxy.test", 3128};
  const BrowserProxy socks{BrowserProxy::Kind::Socks5, "10.0.0.1", 1080};
  const std::string shipped = std::string(kDefault) + " --autoplay-policy=no-user-gesture-required";
  struct Case {
    std::optional<std::string> additional;
    bool autoplay;
    std::optional<BrowserProxy> proxy;
    std::string expected;
  } cases[] = {
      {shipped, false, http, shipped},
      {"--custom", true, socks, "--custom"},
      {"", true, http, ""},
      {std::nullopt, false, std::nullopt, kDefault},
      {std::nullopt, true, std::nullopt, shipped},
      {std::nullopt, true, http, shipped + " --proxy-server=http://proxy.test:3128"},
      {std::nullopt, false, socks,
       std::string(kDefault) + " --proxy-server=socks5://10.0.0.1:1080"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(browser_arguments(c.additional, c.autoplay, c.proxy), c.expected);
}

TEST(BrowserArguments, ProxyUrlsAndAutoplaySwitch) {
  // Only http and socks5 schemes give a proxy; ftp is refused.
  auto p = parse_proxy_url("http://proxy.test:3128");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, BrowserProxy::Kind::Http);
  EXPECT_EQ(p->host, "proxy.test");
  EXPECT_EQ(p->port, 3128);
  EXPECT_EQ(parse_proxy_url("socks5://h:9")->kind, BrowserProxy::Kind::Socks5);
  EXPECT_FALSE(parse_proxy_url("ftp://h:21"));

  EXPECT_TRUE(autoplay_without_gesture(std::string(kDefault) +
                                       " --autoplay-policy=no-user-gesture-required"));
  EXPECT_TRUE(autoplay_without_gesture("--autoplay-policy=no-user-gesture-required"));
  EXPECT_FALSE(autoplay_without_gesture(kDefault));
  // The autoplay value must match whole, so a longer value does not count.
  EXPECT_FALSE(autoplay_without_gesture("--autoplay-policy=no-user-gesture-required-not"));
}

// local_url adds one slash before the path; page_origin drops the path and the default port 443,
// gives "null" for data: and unparsable text, and maps the shell's kestrin address to the Windows
// form there.
TEST(LocalOrigin, UrlsAndPageOriginsPerPlatform) {
  EXPECT_EQ(local_url("index.html", "linux", true), "kestrin://localhost/index.html");
  EXPECT_EQ(local_url("/index.html", "linux", true), "kestrin://localhost/index.html");
  EXPECT_EQ(local_url("index.html", "windows", true), "https://kestrin.localhost/index.html");
  EXPECT_EQ(local_url("index.html", "windows", false), "http://kestrin.localhost/index.html");

  EXPECT_EQ(page_origin("https://game.example/play", "linux", true), "https://game.example");
  EXPECT_EQ(page_origin("http://127.0.0.1:3002/play", "linux", true), "http://127.0.0.1:3002");
  EXPECT_EQ(page_origin("https://game.example:443/play", "linux", true), "https://game.example");
  EXPECT_EQ(page_origin("data:text/html,x", "linux", true), "null");
  EXPECT_EQ(page_origin("kestrin://localhost/index.html", "linux", true), "kestrin://localhost");
  EXPECT_EQ(page_origin("kestrin://localhost/index.html", "windows", true),
            "https://kestrin.localhost");
  EXPECT_EQ(page_origin("kestrin://localhost/index.html", "windows", false),
            "http://kestrin.localhost");
  EXPECT_EQ(page_origin("not a url", "linux", true), "null");
}

// Compresses into a buffer sized by BrotliEncoderMaxCompressedSize plus slack, then shrinks it to
// the byte count the encoder writes back through size.
platform::Bytes brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                                    &size, out.data()));
  out.resize(size);
  return out;
}

// The table points into index, about and docs, so they must outlive it; the third entry field
// marks brotli data. The cases show "/" and "/play" serving the index, "/about" finding
// "/about.html" and "/docs" finding "/docs/index.html".
TEST(Assets, LookupOrderAndDecompression) {
  const platform::Bytes index = brotli("<!doctype html>index"), about = brotli("about"),
                        docs = brotli("docs");
  app::AssetTable table = {{"/index.html", {index.data(), index.size(), true}},
                           {"/about.html", {about.data(), about.size(), true}},
                           {"/docs/index.html", {docs.data(), docs.size(), true}}};
  auto text_of = [&](std::string_view path) {
    auto a = find_asset(table, path);
    EXPECT_TRUE(a) << path;
    auto bytes = asset_bytes(**a);
    EXPECT_TRUE(bytes) << path;
    return std::string(bytes->begin(), bytes->end());
  };
  EXPECT_EQ(text_of("/"), "<!doctype html>index");
  EXPECT_EQ(text_of("/about"), "about");
  EXPECT_EQ(text_of("/docs"), "docs");
  EXPECT_EQ(text_of("/play"), "<!doctype html>index");
  // An empty table names the missing path without its leading slash.
  EXPECT_EQ(find_asset(app::AssetTable{}, "/play").error().message, "asset not found: play");

  // Garbage and a half-length stream both fail to decompress; an entry marked uncompressed comes
  // back byte for byte.
  const platform::Bytes broken = {1, 2, 3, 4};
  EXPECT_FALSE(asset_bytes(app::EmbeddedAsset{broken.data(), broken.size(), true}));
  EXPECT_FALSE(asset_bytes(app::EmbeddedAsset{index.data(), index.size() / 2, true}));
  const std::string plain = "plain";
  auto raw = asset_bytes(app::EmbeddedAsset{reinterpret_cast<const unsigned char*>(plain.data()),
                                            plain.size(), false});
  EXPECT_EQ(std::string(raw->begin(), raw->end()), "plain");
}

// Extensions match regardless of case, and a dot in a directory name is no extension.
TEST(Assets, ContentTypeByExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/app.JS"), "text/javascript");
  EXPECT_EQ(content_type_for("/a.b/file"), "application/octet-stream");
  EXPECT_EQ(content_type_for("/img/logo.svg"), "image/svg+xml");
}

// Offsets below: 9 is the length of <a href=" and 2 the length of the closing quote and bracket.
TEST(MissingRuntimeDialog, BodyLinksTheDownloadPageByItsOwnAddress) {
  // The one hyperlink of the body points at the address it shows, for the built-in
  // download page and for any other.
  for (std::string_view address :
       {missing_runtime::kDownloadUrl, std::string_view("https://dl.example/a?b=1")}) {
    const std::string text = missing_runtime::body(address);
    const auto open = text.find("<a href=\"");
    ASSERT_NE(open, std::string::npos) << text;
    EXPECT_EQ(text.find("<a ", open + 1), std::string::npos) << "one link only";
    const auto href_end = text.find("\">", open);
    const auto close = text.find("</a>", href_end);
    ASSERT_NE(close, std::string::npos) << text;
    const std::string href = text.substr(open + 9, href_end - open - 9);
    EXPECT_EQ(href, address);
    EXPECT_EQ(text.substr(href_end + 2, close - href_end - 2), address);
    // The link sits on the line that offers the download; the text ends with a line break.
    const auto line_start = text.rfind('\n', open) + 1;
    EXPECT_TRUE(text.substr(line_start, open - line_start).ends_with("download it from "));
    EXPECT_TRUE(text.ends_with(".\n"));
  }
  // The built-in address is a page the system can open.
  auto url = Url::parse(missing_runtime::kDownloadUrl);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->href(), missing_runtime::kDownloadUrl);
}

}  // namespace
}  // namespace mv::bridge
