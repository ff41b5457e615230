// The download: notifications, status texts, headers and the Content-Length rule, with
// packages signed by the minisign command.
#include <sodium.h>

#include <cstring>
#include <iostream>
#include <regex>

#include "base/base64.hpp"
#include "platform/system.hpp"
#include "update/package_buffer.hpp"
#include "update_fixture.hpp"

namespace mv::testing {
namespace {

class Download : public UpdateFixture {};

// Turns literal event texts into the vector that Recorder::shape() and Recorder::events are
// compared against; each entry, "Progress*" included, is kept exactly as written.
std::vector<std::string> shape(std::initializer_list<const char*> events) {
  return {events.begin(), events.end()};
}

// 3 * 40000 gives a 120000-byte package, so Started must carry 120000. The bytes handed back must
// equal the package exactly, and the progress byte counts must add up to its size.
TEST_F(Download, NotificationsInOrderAndTheExactBytes) {
  const std::string package = random_bytes(3 * 40000);
  const std::string signature = sign("pkg", package, "version:1.2.0");
  // The route sends the body in three 40000-byte pieces. That split is what lets the test expect
  // at least three Progress events on a transport that returns each piece as it arrives.
  route("/pkg", {{"body_b64", base64_of(package)}, {"pieces", {40000, 40000, 40000}}});
  Recorder rec;
  auto got = update::download_update(pending(url("/pkg"), signature), {}, rec.receiver());
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(std::string(got->bytes.begin(), got->bytes.end()), package);
  EXPECT_EQ(rec.shape(), shape({"Started 120000", "Progress*", "Finished"}));
  // Wine's WinHTTP fills the whole read buffer before it returns.
  EXPECT_GE(rec.progress_count(), running_under_wine() ? 1u : 3u);
  // rec.received is compared with the package size, so the byte counts the receiver saw must cover
  // the whole body.
  EXPECT_EQ(rec.received, package.size());
}

// Started shows the length only when Content-Length parses as a number: "+12" counts as 12, while
// a missing header, a chunked body and "12a" all give "unknown". Every case still downloads and
// verifies the same 12 bytes.
TEST_F(Download, ContentLengthRule) {
  const std::string package = random_bytes(12);
  const std::string signature = sign("pkg", package);
  struct Case {
    const char* name;
    json route;
    const char* started;
  };
  const Case cases[] = {
      {"exact length", json::object(), "Started 12"},
      {"plus sign", {{"content_length", "+12"}}, "Started 12"},
      {"no Content-Length", {{"content_length", nullptr}}, "Started unknown"},
      {"chunked", {{"chunked", true}}, "Started unknown"},
      {"not a number", {{"content_length", "12a"}}, "Started unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the case's own route options and adds the same base64 body. The route for /pkg
    // is set again on every pass.
    json r = c.route;
    r["body_b64"] = base64_of(package);
    route("/pkg", r);
    Recorder rec;
    auto got = update::download_update(pending(url("/pkg"), signature), {}, rec.receiver());
    ASSERT_TRUE(got) << got.error().message;
    // Only the Started text changes between cases; the rest of the event shape and the success
    // result are the same for all.
    EXPECT_EQ(rec.shape(), shape({c.started, "Progress*", "Finished"}));
  }
}

// A status outside 2xx fails with its reason phrase, and 304 counts as a failure too. 299 + 300
// makes 599, which has no known phrase and so gives "<unknown status code>".
TEST_F(Download, StatusOutside2xxFailsWithTheReasonPhrase) {
  struct Case {
    int status;
    const char* message;
  };
  const Case cases[] = {
      {404, "`Download request failed with status: 404 Not Found`"},
      {500, "`Download request failed with status: 500 Internal Server Error`"},
      {304, "`Download request failed with status: 304 Not Modified`"},
      {299 + 300, "`Download request failed with status: 599 <unknown status code>`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    route("/pkg", {{"status", c.status}, {"body", "nope"}});
    Recorder rec;
    // "SIG" is never checked, because the status fails the download first; rec.events staying
    // empty shows that no Started is sent for a refused response.
    auto got = update::download_update(pending(url("/pkg"), "SIG"), {}, rec.receiver());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.message);
    EXPECT_TRUE(rec.events.empty());
  }
}

// An empty body sends only Finished, with no Started or Progress. Its signature belongs to other
// content, so verification then fails after the download has completed.
TEST_F(Download, EmptyPackageGivesOnlyFinishedThenFailsVerification) {
  const std::string signature = sign("other", "some other package", "version:1.2.0");
  route("/pkg", {{"body", ""}});
  Recorder rec;
  auto got = update::download_update(pending(url("/pkg"), signature), {}, rec.receiver());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "The signature verification failed");
  EXPECT_EQ(rec.events, shape({"Finished"}));
}

// The public key is not valid base64, so the error is the decoder's own message. The full Started
// 7 / Progress / Finished shape ("package" is 7 bytes) shows that the key is decoded only after
// Finished.
TEST_F(Download, FinishedComesBeforeASignatureFailure) {
  route("/pkg", {{"body", "package"}});
  auto u = pending(url("/pkg"), sign("pkg", "package"));
  u.settings.pubkey = "not base64!";
  Recorder rec;
  auto got = update::download_update(u, {}, rec.receiver());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, base64::decode("not base64!").error().message);
  EXPECT_EQ(rec.shape(), shape({"Started 7", "Progress*", "Finished"}));
}

// Three downloads of the same update. The first has no options, the second replaces the headers
// through DownloadOptions, and the third has no options again. The server sees them as requests 0,
// 1 and 2.
TEST_F(Download, HeadersOfTheCheckOrOfTheDownload) {
  const std::string signature = sign("pkg", "package");
  route("/pkg", {{"body", "package"}});
  auto u = pending(url("/pkg"), signature);
  u.headers = {{"X-Token", "from-check"}};

  // With no header options the check's headers are sent, next to the default Accept and User-Agent
  // checked below.
  ASSERT_TRUE(update::download_update(u, {}, {}));
  update::DownloadOptions replace;
  // The replacement list holds a name twice and overrides Accept. It takes the place of the
  // check's headers entirely, so X-Token is missing from request 1.
  replace.headers = update::HeaderList{{"X-Other", "1"}, {"X-Other", "2"}, {"Accept", "*/*"}};
  ASSERT_TRUE(update::download_update(u, replace, {}));
  // The third request gets X-Token back, so the replacement list was not stored into u.
  ASSERT_TRUE(update::download_update(u, {}, {}));  // the stored update is unchanged

  const auto requests = server().requests();
  ASSERT_EQ(requests.size(), 3u);
  // Collects, in the order sent, every value the server recorded for one header name in request i.
  // Each recorded header is a [name, value] pair.
  auto values = [&](std::size_t i, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& h : requests[i]["headers"]) {
      if (h[0] == name) out.push_back(h[1]);
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(values(0, "X-Token"), V{"from-check"});
  EXPECT_EQ(values(0, "Accept"), V{"application/octet-stream"});
  EXPECT_EQ(values(0, "User-Agent"), V{"kestrin-plugin-updater/2.13.1"});
  EXPECT_EQ(values(1, "X-Token"), V{});
  if (std::string(sys::os_name()) != "windows")
    EXPECT_EQ(values(1, "X-Other"), (V{"1", "2"}));
  else  // WinHTTP's header replacement keeps one value per name
    std::cout << "not checked on Windows: a header given twice is sent once\n";
  EXPECT_EQ(values(1, "Accept"), V{"*/*"});
  EXPECT_EQ(values(2, "X-Token"), V{"from-check"});

  update::DownloadOptions bad;
  // A value holding CR LF is refused before any connection is made. The server's request count
  // stays at 3.
  bad.headers = update::HeaderList{{"X", "a\r\nb"}};
  auto refused = update::download_update(u, bad, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "failed to parse header value");
  EXPECT_EQ(server().requests().size(), 3u);
}

// The receiver throws on every event, yet the download succeeds. calls >= 3 shows that events
// after a thrown one were still delivered: at least Started, one Progress and Finished.
TEST_F(Download, AReceiverThatThrowsNeverFailsTheDownload) {
  const std::string package = random_bytes(30000);
  route("/pkg", {{"body_b64", base64_of(package)}});
  int calls = 0;
  auto got = update::download_update(pending(url("/pkg"), sign("pkg", package)), {},
                                     [&](const update::DownloadEvent&) {
                                       ++calls;
                                       throw std::runtime_error("channel closed");
                                     });
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_GE(calls, 3);
}

// Covers both signature kinds that key().sign can make, chosen by its legacy flag, for a package
// of 6 MiB + 123 bytes.
TEST_F(Download, PrehashedAndLegacySignaturesWithAndWithoutLength) {
  // Large enough to arrive in many chunks, so the digest is computed while receiving and
  // (without a length) across buffer growth.
  const std::string package = random_bytes(6 * 1024 * 1024 + 123);
  struct Case {
    const char* name;
    bool legacy;
    json route;
  };
  const Case cases[] = {
      {"prehashed, known length", false, json::object()},
      {"prehashed, unknown length", false, {{"content_length", nullptr}}},
      {"prehashed, chunked", false, {{"chunked", true}, {"pieces", {1000, 3000000}}}},
      {"legacy, known length", true, json::object()},
  };
  // The signature is made over this file, so the served bytes and the signed bytes are the same.
  write_file(dir / "big", package);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string signature = base64_of(key().sign(dir / "big", "version:1.2.0", c.legacy));
    json r = c.route;
    r["body_file"] = host_path(dir / "big");
    // A case with pieces serves the body inline as body_b64 instead of from body_file.
    if (r.contains("pieces")) {
      r.erase("body_file");
      r["body_b64"] = base64_of(package);
    }
    route("/pkg", r);
    Recorder rec;
    auto got = update::download_update(pending(url("/pkg"), signature), {}, rec.receiver());
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->bytes.size(), package.size());
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print two strings of several
    // megabytes.
    EXPECT_TRUE(std::string(got->bytes.begin(), got->bytes.end()) == package);
    EXPECT_EQ(rec.received, package.size());
  }
}

// The server stalls for 1.0 while the options allow 200 ms. The failure must contain the timeout
// words that transport_words gives for the two phrasings shown.
TEST_F(Download, TimeoutOfTheDownloadOnly) {
  const std::string signature = sign("pkg", "package");
  route("/pkg", {{"body", "package"}, {"stall", 1.0}});
  auto u = pending(url("/pkg"), signature);
  update::DownloadOptions quick;
  // The limit applies only to this call through its options; u itself keeps no timeout.
  quick.timeout_ms = 200;
  auto timed_out = update::download_update(u, quick, {});
  ASSERT_FALSE(timed_out);
  EXPECT_NE(timed_out.error().message.find(
                transport_words("Operation timed out after", "(os error 12002)")),
            std::string::npos)
      << timed_out.error().message;
  // Without one there is no limit (the check's timeout is not carried over).
  auto slow = update::download_update(u, {}, {});
  EXPECT_TRUE(slow) << slow.error().message;
}

// Memory held must follow the bytes received, not Content-Length. With 64 KiB received the bound
// is 1.02 * 65536 + 16 MiB, about 16.07 MiB, far below the 2 GiB announced. With 6 MiB + 5
// received it is about 22.1 MiB.
TEST_F(Download, MemoryGrowsWithTheBytesReceivedNotWithTheAnnouncedLength) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::string few = random_bytes(64 * 1024);
  const std::string package = random_bytes(6 * kMiB + 5);
  struct Case {
    const char* name;
    const std::string* body;
    bool legacy;
    json route;
    bool succeeds;
  };
  // 2 GiB announced, 64 KiB sent, then the connection closes.
  const json lying = {{"content_length", "2147483648"}};
  // The two lying cases must fail, because the body ends short of its announced length. The two
  // truthful ones must succeed.
  const Case cases[] = {
      {"a prehashed signature, 2 GiB announced", &few, false, lying, false},
      {"a legacy signature, 2 GiB announced", &few, true, lying, false},
      {"a prehashed signature, the length told true", &package, false, json::object(), true},
      {"a legacy signature, the length told true", &package, true, json::object(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is rewritten for each case so the signature is made over exactly the body served.
    write_file(dir / "pkg", *c.body);
    const std::string signature = base64_of(key().sign(dir / "pkg", "version:1.2.0", c.legacy));
    json r = c.route;
    r["body_b64"] = base64_of(*c.body);
    route("/pkg", r);
    Recorder rec;
    // The peak is reset before each download so it measures this case alone.
    update::reset_package_memory_peak();
    auto got = update::download_update(pending(url("/pkg"), signature), {}, rec.receiver());
    EXPECT_EQ(got.has_value(), c.succeeds) << (got ? "" : got.error().message);
    EXPECT_EQ(rec.received, c.body->size());
    const std::size_t peak = update::package_memory_peak();
    EXPECT_GE(peak, rec.received);  // the account is kept at all
    EXPECT_LE(static_cast<double>(peak), 1.02 * static_cast<double>(rec.received) + 16.0 * kMiB)
        << "held " << peak << " bytes for " << rec.received << " received";
  }
}

// The status is judged when the headers end: a refusal whose body stalls or never comes
// still reads as the refusal it is, at once.
TEST_F(Download, ARefusalIsReportedWithoutWaitingForItsBody) {
  // The cases are a body that stalls for 30, an empty body announced as 1000 bytes, and a chunked
  // body cut after 0. In none of them can the body be read to its end.
  const json cases[] = {
      {{"status", 404}, {"body", "gone"}, {"stall", 30}},
      {{"status", 404}, {"body", ""}, {"content_length", "1000"}},
      {{"status", 404}, {"body", "gone"}, {"chunked", true}, {"cut_after", 0}},
  };
  for (const auto& r : cases) {
    SCOPED_TRACE(r.dump());
    route("/pkg", r);
    update::DownloadOptions options;
    options.timeout_ms = 5000;  // ends the test should the body be waited for
    Recorder rec;
    // No receiver event is expected, so the refusal comes before Started.
    auto got = update::download_update(pending(url("/pkg"), "SIG"), options, rec.receiver());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "`Download request failed with status: 404 Not Found`");
    EXPECT_TRUE(rec.events.empty());
  }
}

// The buffer on its own, with a package large enough that its helper thread makes pages
// present while bytes land and, for prehashed signatures, hashes them: the bytes and the
// digest are exactly what was appended, in chunks of every size, and the memory held
// keeps to the rule at every step.
TEST(PackageBuffer, KeepsEveryByteAndTheMemoryRuleWhileItsHelperWorks) {
  // 160 MiB is appended in all, in chunks that cycle through the sizes below.
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  constexpr std::size_t kTotal = 160 * kMiB;           // enough for the commit step to grow
  // Chunks start at an offset of total % 7, at most 6. The largest chunk is kMiB + 7 bytes, so 6 +
  // kMiB + 7 = kMiB + 13 stays within the kMiB + 16 bytes here.
  const std::string source = random_bytes(kMiB + 16);  // the largest chunk, from up to 6 in
  const auto* src = reinterpret_cast<const std::uint8_t*>(source.data());
  const std::size_t sizes[] = {1, 4096, 65536 + 3, 524288, 700001, kMiB + 7};
  for (const bool hashing : {true, false}) {
    SCOPED_TRACE(hashing ? "hashing" : "not hashing");
    // The flag decides whether finish() hands back a digest.
    update::PackageBuffer buffer(hashing);
    crypto_generichash_state expected;
    // The reference hash is unkeyed BLAKE2b with crypto_generichash_BYTES_MAX (64) bytes of
    // output. It is fed the same chunks as the buffer.
    crypto_generichash_init(&expected, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::size_t total = 0;
    for (std::size_t i = 0; total < kTotal; ++i) {
      // The last chunk is cut so that total lands exactly on kTotal.
      const std::size_t n = std::min(sizes[i % std::size(sizes)], kTotal - total);
      const std::span<const std::uint8_t> chunk(src + (total % 7), n);
      ASSERT_TRUE(buffer.append(chunk));
      crypto_generichash_update(&expected, chunk.data(), chunk.size());
      total += n;
      // The committed size is checked after every append against 1.02 * bytes so far + 16 MiB.
      ASSERT_LE(static_cast<double>(buffer.committed()),
                1.02 * static_cast<double>(total) + 16.0 * kMiB)
          << "after " << total << " bytes";
    }
    // finish() is called before take(). The digest is present exactly when hashing is on.
    const auto digest = buffer.finish();
    ASSERT_EQ(digest.has_value(), hashing);
    if (digest) {
      update::Blake2b512 want;
      crypto_generichash_final(&expected, want.data(), want.size());
      EXPECT_EQ(*digest, want);
    }
    const update::PackageBytes bytes = buffer.take();
    ASSERT_EQ(bytes.size(), kTotal);
    // Replays the same chunks against the bytes kept.
    std::size_t at = 0;
    // Uses the same sizes and offsets as the appends, since at advances exactly as total did. Each
    // stretch of the kept bytes must match its source chunk.
    for (std::size_t i = 0; at < kTotal; ++i) {
      const std::size_t n = std::min(sizes[i % std::size(sizes)], kTotal - at);
      ASSERT_EQ(std::memcmp(bytes.data() + at, src + (at % 7), n), 0) << "at " << at;
      at += n;
    }
  }
}

}  // namespace
}  // namespace mv::testing
