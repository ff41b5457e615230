// The error page shown when the game cannot be reached: which failures get it, what it
// says, and when the game is tried again.
#include "bridge/offline.hpp"

#include <gtest/gtest.h>

#include "bridge/acl.hpp"

namespace mv::bridge {
namespace {

using platform::LoadError;
using platform::LoadFailure;

const Url kGame = *Url::parse("https://game.example/play");

std::string page_text(const platform::SchemeResponse& r) {
  return std::string(r.body.begin(), r.body.end());
}

platform::SchemeResponse render(const std::string& url, std::string_view language = "en-US") {
  platform::SchemeRequest request;
  request.method = "GET";
  request.url = url;
  return serve_offline_page(request, kGame.href(), language);
}

// The text between `open` and the next "<" after it.
std::string element_text(const std::string& page, const std::string& open) {
  auto at = page.find(open);
  if (at == std::string::npos) return "<missing " + open + ">";
  at += open.size();
  return page.substr(at, page.find('<', at) - at);
}

TEST(OfflineKind, NetworkFailuresGetThePageDeliberateStopsDoNot) {
  struct Case {
    LoadError error;
    bool network;
    std::optional<OfflineKind> kind;
  } cases[] = {
      {LoadError::Cancelled, true, std::nullopt},
      {LoadError::Cancelled, false, std::nullopt},
      {LoadError::ConnectionRefused, true, OfflineKind::Unreachable},
      {LoadError::NameNotResolved, true, OfflineKind::Unreachable},
      {LoadError::ConnectionLost, true, OfflineKind::Unreachable},
      {LoadError::TimedOut, true, OfflineKind::Unreachable},
      {LoadError::Other, true, OfflineKind::Unreachable},
      {LoadError::NameNotResolved, false, OfflineKind::Offline},
      {LoadError::ConnectionRefused, false, OfflineKind::Offline},
      {LoadError::Disconnected, true, OfflineKind::Offline},
      {LoadError::Insecure, true, OfflineKind::Insecure},
      {LoadError::Insecure, false, OfflineKind::Insecure},
  };
  for (const auto& c : cases)
    EXPECT_EQ(offline_kind(LoadFailure{c.error, "https://game.example/play", "", c.network}),
              c.kind)
        << static_cast<int>(c.error) << " network " << c.network;
}

TEST(OfflineRetry, DelayStartsShortGrowsAndIsCapped) {
  EXPECT_EQ(retry_delay_seconds(0), 2);
  EXPECT_EQ(retry_delay_seconds(1), 2);
  int previous = 0;
  for (int attempt = 1; attempt < 50; ++attempt) {
    const int delay = retry_delay_seconds(attempt);
    EXPECT_GE(delay, previous) << attempt;
    EXPECT_LE(delay, kMaxRetryDelaySeconds) << attempt;
    previous = delay;
  }
  EXPECT_EQ(retry_delay_seconds(5), kMaxRetryDelaySeconds);
  EXPECT_EQ(retry_delay_seconds(1000000), kMaxRetryDelaySeconds);
}

TEST(OfflineOrigin, IsTheShellsSchemeButNeverALocalCaller) {
  EXPECT_EQ(offline_origin("linux", true), "kestrin://offline");
  EXPECT_EQ(offline_origin("windows", true), "https://kestrin.offline");
  EXPECT_EQ(offline_origin("windows", false), "http://kestrin.offline");
  // The permission check sees the page (scheme route: its origin; message route: its
  // address) as remote, on both platforms.
  for (auto [os, https] :
       {std::pair{"linux", true}, std::pair{"windows", true}, std::pair{"windows", false}}) {
    const auto local = LocalOrigins::for_app(os, https, "../shell-dist");
    const std::string origin = offline_origin(os, https);
    for (const std::string& url : {origin, origin + "/?kind=offline&attempt=1"})
      EXPECT_FALSE(classify(*Url::parse(url), local).local) << url;
  }
  // Requests as the scheme handler sees them (Windows addresses are rewritten to this
  // form before they reach it).
  EXPECT_TRUE(is_offline_request("kestrin://offline/?kind=offline"));
  EXPECT_TRUE(is_offline_request("kestrin://offline/favicon.ico"));
  EXPECT_FALSE(is_offline_request("kestrin://localhost/index.html"));
  EXPECT_FALSE(is_offline_request("kestrin://localhost/offline"));
  EXPECT_FALSE(is_offline_request("ipc://offline/x"));
}

TEST(OfflinePage, SaysWhatHappenedInPlainWordsAndOnlyLeadsToTheGame) {
  struct Case {
    OfflineKind kind;
    const char* headline;
  } cases[] = {
      {OfflineKind::Offline, "You&#39;re offline"},
      {OfflineKind::Unreachable, "Can&#39;t reach the game server"},
      {OfflineKind::Insecure, "Secure connection failed"},
  };
  const LoadFailure failure{LoadError::ConnectionRefused, "https://game.example/play",
                            "Could not connect: Connection refused", true};
  for (const auto& c : cases) {
    auto r = render(offline_page_url("kestrin://offline", c.kind, 1, failure));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(*r.headers.find("Content-Type"), "text/html");
    EXPECT_NE(r.headers.find("Content-Security-Policy")->find("default-src 'none'"),
              std::string::npos);
    const std::string page = page_text(r);
    EXPECT_EQ(element_text(page, "<h1>"), c.headline);
    EXPECT_EQ(element_text(page, "<p id=\"detail\">"), "Could not connect: Connection refused");
    EXPECT_EQ(element_text(page, "<p id=\"address\">"), "https://game.example/play");
    EXPECT_NE(page.find("<summary>Details</summary>"), std::string::npos);
    EXPECT_NE(page.find("data-delay=\"2\""), std::string::npos);
    // The one link is "Try again" to the configured game address: no way past a
    // failed certificate, no address taken from the query.
    EXPECT_EQ(page.find("href="), page.rfind("href="));
    EXPECT_NE(page.find("href=\"https://game.example/play\">Try again</a>"), std::string::npos);
    EXPECT_EQ(page.find("{{"), std::string::npos);
  }
}

TEST(OfflinePage, HostileQueryValuesStayText) {
  const std::string evil =
      "<script>alert(1)</script>\"onmouseover=x '{{GAME_URL}}' &amp; https://evil.example/";
  const LoadFailure failure{LoadError::Other, "https://game.example/play?q=" + evil, evil, true};
  auto page = page_text(
      render(offline_page_url("kestrin://offline", OfflineKind::Unreachable, 1, failure)));
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_EQ(page.find("\"onmouseover"), std::string::npos);
  EXPECT_EQ(page.find("evil.example/\""), std::string::npos);
  const std::string escaped =
      "&lt;script&gt;alert(1)&lt;/script&gt;&quot;onmouseover=x &#39;{{GAME_URL}}&#39; "
      "&amp;amp; https://evil.example/";
  EXPECT_EQ(element_text(page, "<p id=\"detail\">"), escaped);
  EXPECT_EQ(element_text(page, "<p id=\"address\">"), "https://game.example/play?q=" + escaped);

  // Made by hand: unknown kind, junk attempts, repeated names, bad escapes, no query.
  struct Case {
    std::string query;
    std::string headline, delay, detail;
  } cases[] = {
      {"?kind=proceed-anyway&attempt=2", "Can&#39;t reach the game server", "4", ""},
      {"?kind=insecure&kind=offline&attempt=-1", "Secure connection failed", "2", ""},
      {"?attempt=99999999999999999999&kind=offline", "You&#39;re offline", "2", ""},
      {"?attempt=7&detail=%FF%3Cb%3E%zz", "Can&#39;t reach the game server", "30",
       "\xEF\xBF\xBD&lt;b&gt;%zz"},
      {"", "Can&#39;t reach the game server", "2", ""},
  };
  for (const auto& c : cases) {
    auto p = page_text(render("kestrin://offline/" + c.query));
    EXPECT_EQ(element_text(p, "<h1>"), c.headline) << c.query;
    EXPECT_NE(p.find("data-delay=\"" + c.delay + "\""), std::string::npos) << c.query;
    EXPECT_EQ(element_text(p, "<p id=\"detail\">"), c.detail) << c.query;
  }
  // Another path on the error page's host is no page.
  EXPECT_EQ(render("kestrin://offline/retry").status, 404);
}

TEST(OfflinePage, LongValuesAreCutAtACharacterAndTheTextsFollowTheLanguage) {
  std::string detail(3000, 'x');
  detail.replace(1023, 2, "\xC3\xA9");  // é straddles the cut
  auto page = page_text(render(offline_page_url(
      "kestrin://offline", OfflineKind::Offline, 1,
      LoadFailure{LoadError::Disconnected, "https://game.example/play", detail, false})));
  EXPECT_EQ(element_text(page, "<p id=\"detail\">"), std::string(1023, 'x') + "…");

  auto thai = page_text(render("kestrin://offline/?kind=offline", "th-TH"));
  EXPECT_NE(thai.find("<html lang=\"th\">"), std::string::npos);
  EXPECT_EQ(element_text(thai, "<h1>"), "ไม่ได้เชื่อมต่ออินเทอร์เน็ต");
  EXPECT_NE(thai.find(">ลองอีกครั้ง</a>"), std::string::npos);
  EXPECT_NE(page_text(render("kestrin://offline/", "")).find("<html lang=\"en\">"),
            std::string::npos);
}

TEST(OfflineRecovery, CountsFailuresInARowAndRetriesWhenTheNetworkIsBack) {
  OfflineRecovery recovery(kGame, "kestrin://offline");
  const LoadFailure refused{LoadError::ConnectionRefused, "https://game.example/play", "refused",
                            true};

  // Not the game, or not a network failure: the engine's business.
  EXPECT_FALSE(recovery.failed({LoadError::ConnectionRefused, "https://other.example/", "", true}));
  EXPECT_FALSE(
      recovery.failed({LoadError::ConnectionRefused, "http://game.example/play", "", true}));
  EXPECT_FALSE(recovery.failed({LoadError::Cancelled, "https://game.example/play", "", true}));
  EXPECT_FALSE(recovery.failed({LoadError::Other, "not a url", "", true}));

  auto first = recovery.failed(refused);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->starts_with("kestrin://offline/?kind=unreachable&attempt=1&"));
  // Each failure while the page is shown is one more in a row.
  recovery.committed(*first);
  auto second = recovery.failed(refused);
  ASSERT_TRUE(second);
  EXPECT_NE(second->find("&attempt=2&"), std::string::npos);
  recovery.committed(*second);
  EXPECT_EQ(recovery.attempts(), 2);
  // Another page of the game's own origin fails too.
  EXPECT_TRUE(recovery.failed({LoadError::TimedOut, "https://game.example/lobby", "", true}));
  EXPECT_EQ(recovery.attempts(), 3);

  // The game loaded: the next outage starts from the short delay again.
  recovery.committed("https://game.example/play");
  EXPECT_EQ(recovery.attempts(), 0);
  auto later = recovery.failed(refused);
  ASSERT_TRUE(later);
  EXPECT_NE(later->find("&attempt=1&"), std::string::npos);

  // Network state: back after being gone, while the page is shown, loads the game once.
  recovery.committed(*later);
  EXPECT_FALSE(recovery.network_changed(true)) << "it never was gone";
  EXPECT_FALSE(recovery.network_changed(false));
  EXPECT_EQ(recovery.network_changed(true), kGame.href());
  EXPECT_FALSE(recovery.network_changed(true));
  // A failure seen with the network down counts as gone too.
  auto offline = recovery.failed({LoadError::NameNotResolved, kGame.href(), "", false});
  ASSERT_TRUE(offline);
  EXPECT_NE(offline->find("kind=offline"), std::string::npos);
  EXPECT_EQ(recovery.network_changed(true), kGame.href());
  // Without the error page on screen nothing is loaded.
  recovery.committed("https://game.example/play");
  EXPECT_FALSE(recovery.network_changed(false));
  EXPECT_FALSE(recovery.network_changed(true));
}

}  // namespace
}  // namespace mv::bridge
