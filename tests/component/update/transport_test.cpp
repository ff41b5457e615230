// TLS, proxies, credentials, redirects and timeouts of the updater's HTTP client, seen
// through the check and the download.
#include <cstdlib>
#include <iostream>
#include <regex>

#include "update_fixture.hpp"

namespace mv::testing {
namespace {

class Transport : public UpdateFixture {
 protected:
  Result<std::optional<update::PendingUpdate>> check(const std::string& endpoint,
                                                     json extra = json::object(),
                                                     update::CheckOptions options = {},
                                                     std::optional<fs::path> ca = std::nullopt) {
    auto ctx = context();
    ctx.ca_file = std::move(ca);
    return update::check_for_update(settings({endpoint}, std::move(extra)), ctx, options);
  }
  void serve_manifest() {
    route("/m", {{"body", manifest("2.0.0", "https://dl.example/p", "S").dump()}});
  }
};

// A certificate for another name. Wine's WinHTTP reports it as a failed secure channel
// (12157); Windows names the fault (12038).
// A root the trust anchors do not hold. Wine's WinHTTP again reports the failed channel.
const std::string kUnknownAuthority = transport_words(
    "SSL certificate problem", running_under_wine() ? "(os error 12157)" : "(os error 12045)");

const std::string kNameRefused = transport_words(R"(.*(host name|subject name|match).*)",
                                                 R"([^\r\n]+ \(os error (12038|12157)\))");

TEST_F(Transport, HttpsWithTheTestAuthorityAndTheTwoDangerousFlags) {
  TestPki pki(dir.path());
  serve_manifest();
  Peer good = Peer::serve(routes_file, dir / "good.log", pki.server);
  Peer self = Peer::serve(routes_file, dir / "self.log", pki.self_signed);
  Peer wrong = Peer::serve(routes_file, dir / "wrong.log", pki.wrong_host);

  struct Case {
    const char* name;
    Peer* peer;
    json flags;
    std::string outcome;  // "ok" or a regex of the error
  };
  const Case cases[] = {
      {"trusted chain and host", &good, json::object(), "ok"},
      {"localhost name in the certificate", &good, json::object(), "ok"},
      {"self-signed", &self, json::object(),
       R"(error sending request for url \(https://(127\.0\.0\.1|localhost):\d+/m\): )" +
           transport_words("SSL certificate problem: self.signed certificate",
                           R"([^\r\n]+ \(os error 12045\))")},
      {"self-signed with dangerousAcceptInvalidCerts",
       &self,
       {{"dangerousAcceptInvalidCerts", true}},
       "ok"},
      {"host-name mismatch", &wrong, json::object(),
       R"(error sending request for url \(https://(127\.0\.0\.1|localhost):\d+/m\): )" +
           kNameRefused},
      {"host-name mismatch with dangerousAcceptInvalidHostnames",
       &wrong,
       {{"dangerousAcceptInvalidHostnames", true}},
       "ok"},
      {"host-name mismatch is not excused by the certificate flag alone",
       &wrong,
       {{"dangerousAcceptInvalidCerts", true}},
       R"(error sending request for url \(https://(127\.0\.0\.1|localhost):\d+/m\): )" +
           kNameRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (running_under_wine() &&
        std::string_view(c.name).ends_with("by the certificate flag alone")) {
      std::cout << "skipped under Wine: its WinHTTP excuses the name with the certificate flags\n";
      continue;
    }
    std::string endpoint = c.peer->origin("https") + "/m";
    if (std::string(c.name).starts_with("localhost")) {
      endpoint = "https://localhost:" + std::to_string(c.peer->port()) + "/m";
    }
    auto found = check(endpoint, c.flags, {}, pki.ca_cert);
    if (c.outcome == "ok") {
      ASSERT_TRUE(found) << found.error().message;
      EXPECT_TRUE(*found);
    } else {
      ASSERT_FALSE(found);
      EXPECT_TRUE(std::regex_match(found.error().message, std::regex(c.outcome)))
          << found.error().message;
    }
  }
  // Without the injected authority the system store decides, and it does not know ours.
  // A server of its own: Wine's WinHTTP reuses a checked connection to the same server
  // for another session, whatever that session would trust.
  Peer fresh = Peer::serve(routes_file, dir / "fresh.log", pki.server);
  auto system_store = check(fresh.origin("https") + "/m");
  ASSERT_FALSE(system_store);
  EXPECT_NE(system_store.error().message.find(kUnknownAuthority), std::string::npos)
      << system_store.error().message;
}

TEST_F(Transport, ExplicitProxyCarriesCheckAndDownload) {
  if (running_under_wine())
    GTEST_SKIP() << "Wine's WinHTTP does not finish an HTTPS exchange through a CONNECT proxy";
  TestPki pki(dir.path());
  Peer tls = Peer::serve(routes_file, dir / "tls.log", pki.server);
  Peer proxy = Peer::proxy(dir / "proxy.log", std::string("scout:s3cret"));
  const std::string package = random_bytes(50000);
  const std::string signature = sign("pkg", package, "version:2.0.0");
  route("/pkg", {{"body_b64", base64_of(package)}});
  route("/m", {{"body", manifest("2.0.0", tls.origin("https") + "/pkg", signature).dump()}});

  update::CheckOptions options;
  options.proxy = "http://scout:s3cret@127.0.0.1:" + std::to_string(proxy.port());
  // Neither no_proxy nor another proxy variable may bypass the explicit proxy.
  set_environment("no_proxy", "*");
  set_environment("https_proxy", ("http://127.0.0.1:" + std::to_string(closed_port())));
  auto found = check(tls.origin("https") + "/m", json::object(), options, pki.ca_cert);
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_TRUE(*found);
  ASSERT_TRUE((*found)->proxy);
  auto downloaded = update::download_update(**found, {}, {});
  ASSERT_TRUE(downloaded) << downloaded.error().message;
  set_environment("no_proxy", std::nullopt);
  set_environment("https_proxy", std::nullopt);

  const auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& r : seen) {
    EXPECT_EQ(r["method"], "CONNECT");
    EXPECT_EQ(r["target"], "127.0.0.1:" + std::to_string(tls.port()));
  }
  EXPECT_EQ(tls.requests().size(), 2u);
}

TEST_F(Transport, ProxyEnvironmentVariablesApplyWithoutAnExplicitProxy) {
  if (running_under_wine())
    GTEST_SKIP() << "Wine's WinHTTP sends a plain-HTTP request to a named proxy in origin form "
                    "(\"/m\"), which no forward proxy can relay";
  serve_manifest();
  Peer proxy = Peer::proxy(dir / "proxy.log");
  const std::string endpoint = url("/m");
  set_environment("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())));
  set_environment("no_proxy", std::nullopt);
  set_environment("NO_PROXY", std::nullopt);
  auto via_env = check(endpoint);
  set_environment("no_proxy", "127.0.0.1");
  auto bypassed = check(endpoint);
  set_environment("http_proxy", std::nullopt);
  set_environment("no_proxy", std::nullopt);

  ASSERT_TRUE(via_env) << via_env.error().message;
  ASSERT_TRUE(bypassed) << bypassed.error().message;
  const auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["target"], endpoint);
  EXPECT_EQ(server().requests().size(), 2u);
}

TEST_F(Transport, CredentialsInTheUrlAreSentAsBasicAuthorization) {
  route("/m", {{"auth", "studio:p@ss word"},
               {"body", manifest("2.0.0", "https://dl.example/p", "S").dump()}});
  auto with =
      check("http://studio:p%40ss%20word@127.0.0.1:" + std::to_string(server().port()) + "/m");
  ASSERT_TRUE(with) << with.error().message;
  EXPECT_TRUE(*with);
  // Without them the server answers 401, which is no manifest.
  auto without = check(url("/m"));
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().message, "Could not fetch a valid release JSON from the remote");

  // The password never shows up in an error text.
  auto dead = check("http://studio:hunter2@127.0.0.1:" + std::to_string(closed_port()) + "/m");
  ASSERT_FALSE(dead);
  EXPECT_EQ(dead.error().message.find("hunter2"), std::string::npos) << dead.error().message;
}

TEST_F(Transport, RedirectsAreFollowedUpToTen) {
  serve_manifest();
  auto ten = check(url("/hop/10?to=/m"));
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_TRUE(*ten);
  auto eleven = check(url("/hop/11?to=/m"));
  ASSERT_FALSE(eleven);
  EXPECT_TRUE(std::regex_match(
      eleven.error().message,
      std::regex(
          R"(error sending request for url \(http://127\.0\.0\.1:\d+/hop/11\?to=/m\): )" +
          transport_words(R"(Maximum \(10\) redirects followed)", R"([^\r\n]+ \(os error \d+\))"))))
      << eleven.error().message;
}

// A network attacker who could turn an https request into plain http would choose the
// release description or the package; such a redirect is refused before it is followed.
TEST_F(Transport, AStepDownFromHttpsToPlainHttpIsRefused) {
  TestPki pki(dir.path());
  Peer tls = Peer::serve(routes_file, dir / "tls.log", pki.server);
  const std::string package = random_bytes(20000);
  const std::string signature = sign("pkg", package, "version:2.0.0");
  const std::string plain = url("");  // the plain-HTTP server, serving the same routes
  const std::string secure = tls.origin("https");
  route("/pkg", {{"body_b64", base64_of(package)}});
  route("/m", {{"body", manifest("2.0.0", secure + "/pkg", signature).dump()}});
  route("/to-plain-m",
        {{"status", 302}, {"headers", json::array({json::array({"Location", plain + "/m"})})}});
  route("/to-plain-pkg",
        {{"status", 301}, {"headers", json::array({json::array({"Location", plain + "/pkg"})})}});

  // WinHTTP, told never to step down, ends the exchange itself with the system's text.
  const std::string refused = transport_words(
      R"(error sending request for url \(https://127\.0\.0\.1:\d+/[^)]+\): refused a redirect )"
      R"(from https to plain http \(http://127\.0\.0\.1:\d+/(m|pkg)\))",
      R"(error sending request for url \(https://[^)]+\): [^\r\n]+ \(os error 12156\))");
  // The check, directly and after a redirect that stayed on https.
  for (const std::string path : {"/to-plain-m", "/hop/2?to=/to-plain-m"}) {
    SCOPED_TRACE(path);
    auto found = check(secure + path, json::object(), {}, pki.ca_cert);
    ASSERT_FALSE(found);
    EXPECT_TRUE(std::regex_match(found.error().message, std::regex(refused)))
        << found.error().message;
  }
  // The download.
  auto u = pending(secure + "/to-plain-pkg", signature, "2.0.0");
  u.ca_file = pki.ca_cert;
  auto got = update::download_update(u, {}, {});
  ASSERT_FALSE(got);
  EXPECT_TRUE(std::regex_match(got.error().message, std::regex(refused))) << got.error().message;
  EXPECT_TRUE(server().requests().empty()) << "a request went out in plain http";

  // Redirects that stay on https, and plain http that stays plain, are followed.
  auto found = check(secure + "/hop/2?to=/m", json::object(), {}, pki.ca_cert);
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_TRUE(*found);
  auto downloaded = update::download_update(**found, {}, {});
  EXPECT_TRUE(downloaded) << downloaded.error().message;
  route("/plain-hop",
        {{"status", 302}, {"headers", json::array({json::array({"Location", plain + "/m"})})}});
  auto plain_found = check(plain + "/plain-hop");
  EXPECT_TRUE(plain_found) << plain_found.error().message;
}

TEST_F(Transport, TheCheckTimeoutLimitsEachRequest) {
  route("/m", {{"stall", 5}, {"body", manifest("2.0.0", "https://dl.example/p", "S").dump()}});
  update::CheckOptions options;
  options.timeout_ms = 300;
  auto found = check(url("/m"), json::object(), options);
  ASSERT_FALSE(found);
  EXPECT_TRUE(std::regex_match(
      found.error().message,
      std::regex(transport_words(
          R"(error reading response body: Operation timed out after \d+ milliseconds.*)",
          R"(error (sending request for url .*|reading response body): [^\r\n]+ \(os error 12002\))"))))
      << found.error().message;
}

}  // namespace
}  // namespace mv::testing
