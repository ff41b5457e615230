// The WinHTTP client against loopback peers (tests/fixtures/update/peer.py, started beside
// this program by with_peers.py): the same interface and texts as the client of other
// systems, with the system's own transport.
#include "platform/http_client.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "platform/system.hpp"
#include "platform/win32/win32.hpp"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct Collect : sys::ResponseHandler {
  sys::ResponseHead head;
  std::string body;
  int heads = 0;
  std::size_t stop_after = SIZE_MAX;
  bool on_head(const sys::ResponseHead& h) override {
    head = h;
    ++heads;
    return true;
  }
  bool on_chunk(std::span<const std::uint8_t> chunk) override {
    body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return body.size() < stop_after;
  }
};

class Http : public ::testing::Test {
 protected:
  void SetUp() override {
    auto port = sys::environment_variable("MV_PEER_HTTP");
    auto dir = sys::environment_variable("MV_PEER_DIR");
    if (!port || !dir) GTEST_SKIP() << "run by with_peers.py";
    port_ = *port;
    proxy_port_ = sys::environment_variable("MV_PEER_PROXY").value_or("");
    dir_ = fs::path(sys::win32::widen(*dir));
  }
  void routes(const json& r) { std::ofstream(dir_ / "routes.json", std::ios::binary) << r.dump(); }
  std::vector<json> log(const char* name) {
    std::ifstream in(dir_ / name);
    std::vector<json> out;
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }
  Url url(const std::string& path, const std::string& credentials = "") {
    return *Url::parse("http://" + credentials + "127.0.0.1:" + port_ + path);
  }
  Result<sys::Transfer> get(const Url& u, Collect& into, sys::HttpClientOptions options = {},
                            sys::HeaderList headers = {}) {
    return sys::HttpClient(std::move(options)).get(u, headers, into);
  }
  std::string port_, proxy_port_;
  fs::path dir_;
};

TEST_F(Http, SendsTheHeadersAsGivenAndStreamsTheBody) {
  const std::string big(3 * 1024 * 1024 + 17, 'z');
  routes({{"/m", {{"body", "hello"}, {"headers", json::array({json::array({"X-Answer", "42"})})}}},
          {"/big", {{"body", big}}},
          {"/chunked", {{"body", "in pieces"}, {"chunked", true}}},
          {"/empty", {{"status", 204}}}});
  Collect c;
  auto r = get(url("/m?q=1%202"), c, {},
               {{"Accept", "application/json"},
                {"User-Agent", "kestrin-plugin-updater/2.13.1"},
                {"X-Extra", "a b"}});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, sys::Transfer::complete);
  EXPECT_EQ(c.head.status, 200);
  EXPECT_EQ(c.body, "hello");
  ASSERT_TRUE(c.head.header("x-answer"));
  EXPECT_EQ(*c.head.header("x-answer"), "42");
  const auto seen = log("server.log").back();
  EXPECT_EQ(seen["path"], "/m?q=1%202");
  std::map<std::string, std::string> headers;
  for (const auto& h : seen["headers"]) headers[h[0]] = h[1];
  EXPECT_EQ(headers["User-Agent"], "kestrin-plugin-updater/2.13.1");
  EXPECT_EQ(headers["Accept"], "application/json");
  EXPECT_EQ(headers["X-Extra"], "a b");
  EXPECT_FALSE(headers.contains("Accept-Encoding"));  // bodies come as they are stored
  EXPECT_FALSE(headers.contains("Cookie"));

  for (const auto& [path, body] : {std::pair<std::string, std::string>{"/big", big},
                                   {"/chunked", "in pieces"},
                                   {"/empty", ""}}) {
    Collect each;
    ASSERT_TRUE(get(url(path), each)) << path;
    EXPECT_EQ(each.heads, 1) << path;
    EXPECT_EQ(each.body, body) << path;
  }
  Collect stopped;
  stopped.stop_after = 1;
  EXPECT_EQ(get(url("/big"), stopped).value(), sys::Transfer::stopped);
}

TEST_F(Http, FollowsTenRedirectsAndRefusesTheEleventh) {
  routes({{"/m", {{"body", "end"}}}});
  Collect ok;
  ASSERT_TRUE(get(url("/hop/10?to=/m"), ok));
  EXPECT_EQ(ok.body, "end");
  Collect too_far;
  auto r = get(url("/hop/11?to=/m"), too_far);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with(
      "error sending request for url (http://127.0.0.1:" + port_ + "/hop/11?to=/m): "))
      << r.error().message;
}

TEST_F(Http, TransportFailuresGiveTheSystemsTextAndCode) {
  routes({{"/cut", {{"body", "short"}, {"content_length", "100"}}},
          {"/slow", {{"body", "late"}, {"stall", 30}}}});
  struct Case {
    std::string path;
    sys::HttpClientOptions options;
    std::string pattern;
  };
  sys::HttpClientOptions quick;
  quick.timeout = std::chrono::milliseconds(300);
  const Case cases[] = {
      {"/cut", {}, R"(error reading response body: [^\r\n]+ \(os error \d+\))"},
      {"/slow", quick, R"(error reading response body: [^\r\n]+ \(os error 12002\))"},
  };
  for (const Case& c : cases) {
    Collect into;
    auto r = get(url(c.path), into, c.options);
    ASSERT_FALSE(r) << c.path;
    EXPECT_TRUE(std::regex_match(r.error().message, std::regex(c.pattern))) << r.error().message;
  }
  // Nobody listens on port 1 of the loopback address.
  Collect none;
  auto r = get(*Url::parse("http://127.0.0.1:1/x"), none);
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::regex_match(
      r.error().message,
      std::regex(
          R"(error sending request for url \(http://127\.0\.0\.1:1/x\): [^\r\n]+ \(os error \d+\))")))
      << r.error().message;
}

TEST_F(Http, CredentialsInTheUrlGoAsBasicAndStayOutOfMessages) {
  routes({{"/auth", {{"body", "in"}, {"auth", "user:p w"}}}});
  Collect in;
  ASSERT_TRUE(get(url("/auth", "user:p%20w@"), in));
  EXPECT_EQ(in.head.status, 200);
  EXPECT_EQ(in.body, "in");
  Collect none;
  auto r = get(*Url::parse("http://user:secret@127.0.0.1:1/x"), none);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.find("secret"), std::string::npos) << r.error().message;
}

bool running_on_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST_F(Http, AnExplicitProxyServesTheRequestWithItsCredentials) {
  routes({{"/m", {{"body", "via proxy"}}}});
  sys::HttpClientOptions options;
  options.proxy = *Url::parse("http://scout:s3cret@127.0.0.1:" + proxy_port_);
  Collect c;
  auto r = get(url("/m"), c, options);
  ASSERT_TRUE(r) << r.error().message;
  // The proxy asked for its credentials and got those of the proxy URL.
  bool authorized = false;
  for (const auto& entry : log("proxy.log")) {
    if (!entry.value("target", "").ends_with("/m")) continue;
    for (const auto& h : entry["headers"])
      authorized =
          authorized || (h[0] == "Proxy-Authorization" && h[1] == "Basic c2NvdXQ6czNjcmV0");
  }
  EXPECT_TRUE(authorized);
  // Wine's WinHTTP sends a plain-HTTP request to a named proxy in origin form ("/m"),
  // which no forward proxy can relay; Windows sends the absolute form.
  if (!running_on_wine()) {
    EXPECT_EQ(c.body, "via proxy");
  }
}

}  // namespace
}  // namespace mv::testing
