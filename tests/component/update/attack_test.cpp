// Forgeries and hostile servers: each is refused with its exact text and no package.
#include <regex>

#include "base/base64.hpp"
#include "update_fixture.hpp"

namespace mv::testing {
namespace {

// Adds nothing to UpdateFixture; the test relies on its helpers route, sign, pending, server and
// transport_words.
class Attack : public UpdateFixture {};

// Builds one genuine 200000-byte package and signature, a set of forged signatures and misbehaving
// routes, then expects every download to fail with a message that matches its case's regex in
// full.
TEST_F(Attack, EveryForgeryIsRefused) {
  TestPki pki(dir.path());
  // Two extra HTTPS peers with bad certificates: a self-signed one and one whose certificate names
  // another host.
  Peer self_signed = Peer::serve(routes_file, dir / "self.log", pki.self_signed);
  Peer wrong_host = Peer::serve(routes_file, dir / "wrong.log", pki.wrong_host);
  fs::create_directories(dir / "intruder");
  // A second key in its own folder; anything it signs must be refused, because verification uses
  // the fixture's own key.
  SigningKey intruder(dir / "intruder");

  const std::string package = random_bytes(200000);
  const std::string genuine = sign("pkg", package, "version:1.2.0");
  const std::string unversioned = sign("pkg-plain", package);
  // Flips the lowest bit of byte 100000, so the size stays 200000 and only the signature check can
  // notice.
  const std::string tampered = [&] {
    std::string t = package;
    t[t.size() / 2] ^= 1;
    return t;
  }();
  const std::string other_package_sig = sign("other", random_bytes(200000), "version:1.2.0");
  const std::string by_intruder = sign("pkg-intruder", package, "version:1.2.0", false, &intruder);
  // The genuine signature decoded once: the signature text itself, handed over where base64 is
  // expected.
  const std::string raw_text = [&] {
    auto b = *base64::decode(genuine);
    return std::string(b.begin(), b.end());
  }();
  // Correct key and package, but the signature claims 1.3.0 while pending announces 1.2.0.
  const std::string resigned_other_version = sign("pkg-v2", package, "version:1.3.0");

  route("/pkg", {{"body_b64", base64_of(package)}});
  route("/tampered", {{"body_b64", base64_of(tampered)}});
  // Chunked in 50000-byte pieces, with the connection dropped after 120000 of the 200000 bytes.
  route("/cut", {{"body_b64", base64_of(package)},
                 {"chunked", true},
                 {"pieces", {50000}},
                 {"cut_after", 120000}});
  // Declares 1000 bytes more than are sent, which is where "1000 bytes remaining to read" comes
  // from.
  route("/short", {{"body_b64", base64_of(package)},
                   {"content_length", std::to_string(package.size() + 1000)}});
  // Paired with the 300 ms timeout of its case below, so no body byte arrives in time: "0 out of
  // 200000 bytes".
  route("/stall", {{"body_b64", base64_of(package)}, {"stall", 5}});

  const std::string http = server().origin();
  // Matches the local server's origin on any port, for messages that quote the request URL.
  const std::string http_re = R"(http://127\.0\.0\.1:\d+)";
  const std::string tampering_with =
      " but the update endpoint announced version 1.2.0. The endpoint response may "
      "have been tampered with to force installing a different release.";
  struct Case {
    const char* name;
    std::string url;
    std::string signature;
    json settings;
    std::optional<std::uint64_t> timeout_ms;
    // regex_match must match the whole message, so literal punctuation is escaped, e.g.
    // regex_replace turns "1.3.0" into "1\.3\.0" by putting a backslash before each match ($&).
    std::string message;  // a regex
  };
  const Case cases[] = {
      {"tampered package",
       http + "/tampered",
       genuine,
       json::object(),
       {},
       "The signature verification failed"},
      {"signature by another key",
       http + "/pkg",
       by_intruder,
       json::object(),
       {},
       "The signature was created with a different key than the one provided"},
      {"signature of another package",
       http + "/pkg",
       other_package_sig,
       json::object(),
       {},
       "The signature verification failed"},
      {"signed version differs from the announced one",
       http + "/pkg",
       resigned_other_version,
       json::object(),
       {},
       std::regex_replace("The update was signed for version 1.3.0" + tampering_with,
                          std::regex(R"([.()\[\]`])"), R"(\$&)")},
      {"no signed version with requireSignedVersion",
       http + "/pkg",
       unversioned,
       {{"requireSignedVersion", true}},
       {},
       "The update signature does not specify the version it was signed for, which "
       "`requireSignedVersion` "
       "requires\\. Re-sign and re-publish this release, or disable `requireSignedVersion`\\."},
      {"self-signed server",
       self_signed.origin("https") + "/pkg",
       genuine,
       json::object(),
       {},
       R"(error sending request for url \(https://(127\.0\.0\.1|localhost):\d+/pkg\): )" +
           transport_words("SSL certificate problem: self.signed certificate",
                           R"([^\r\n]+ \(os error 12045\))")},
      {"host-name mismatch",
       wrong_host.origin("https") + "/pkg",
       genuine,
       json::object(),
       {},
       R"(error sending request for url \(https://(127\.0\.0\.1|localhost):\d+/pkg\): )" +
           transport_words(
               R"(SSL: no alternative certificate subject name matches target host name '127\.0\.0\.1')",
               // Wine's WinHTTP reports the name as a failed secure channel.
               R"([^\r\n]+ \(os error (12038|12157)\))")},
      {"eleven redirects",
       http + "/hop/11?to=/pkg",
       genuine,
       json::object(),
       {},
       "error sending request for url \\(" + http_re + R"(/hop/11\?to=/pkg\): )" +
           transport_words(R"(Maximum \(10\) redirects followed)", R"([^\r\n]+ \(os error \d+\))")},
      {"body cut short",
       http + "/cut",
       genuine,
       json::object(),
       {},
       // Wine's WinHTTP takes a chunked body whose connection closes early for whole; the
       // signature check still refuses it.
       running_under_wine() ? "The signature verification failed"
                            : R"(error reading response body: .+)"},
      {"Content-Length larger than the body",
       http + "/short",
       genuine,
       json::object(),
       {},
       "error reading response body: " +
           transport_words("transfer closed with 1000 bytes remaining to read",
                           R"([^\r\n]+ \(os error \d+\))")},
      {"a server that stalls past the timeout", http + "/stall", genuine, json::object(), 300,
       transport_words(
           R"(error reading response body: Operation timed out after \d+ milliseconds with 0 out of 200000 bytes received)",
           R"(error reading response body: [^\r\n]+ \(os error 12002\))")},
      {"raw minisign text instead of base64",
       http + "/pkg",
       raw_text,
       json::object(),
       {},
       std::regex_replace(base64::decode(raw_text).error().message, std::regex(R"([.()])"),
                          R"(\$&)")},
  };
  // Each case goes through the same download path; SCOPED_TRACE names the failing case in the
  // output.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto u = pending(c.url, c.signature, "1.2.0", c.settings);
    // The test CA is trusted, so the only certificate failures are the two peers built to fail.
    u.ca_file = pki.ca_cert;
    update::DownloadOptions options;
    // Empty for every case but the stalling server, which gets 300 ms.
    options.timeout_ms = c.timeout_ms;
    auto got = update::download_update(u, options, {});
    // ASSERT ends the test at the first case that yields a package, since its message would be
    // meaningless.
    ASSERT_FALSE(got) << "a package was returned";
    EXPECT_TRUE(std::regex_match(got.error().message, std::regex(c.message)))
        << got.error().message;
  }
  // The genuine release passes through the same server, so the refusals above are the
  // forgeries' doing.
  auto genuine_download = update::download_update(
      pending(http + "/pkg", genuine, "1.2.0", {{"requireSignedVersion", true}}), {}, {});
  // Same server, same package, requireSignedVersion on, and no ca_file or timeout needed; success
  // here shows the refusals come from the forgeries, not the setup.
  EXPECT_TRUE(genuine_download) << genuine_download.error().message;
}

}  // namespace
}  // namespace mv::testing
