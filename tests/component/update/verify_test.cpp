// Verification of packages signed by the minisign command.
#include "base/base64.hpp"
#include "update/minisign.hpp"
#include "update_fixture.hpp"

namespace mv::testing {
namespace {

class Verify : public UpdateFixture {
 protected:
  // 70000 random bytes per test object; every sign() call writes this same content to a file
  // before signing it.
  const std::string package = random_bytes(70000);
  Result<void> verify(const std::string& signature, const std::string& announced,
                      bool require = false, const std::string* pubkey = nullptr) {
    // Views the string's bytes as uint8 without copying them; the pubkey defaults to the fixture's
    // own, so only the mismatch tests pass one in.
    return update::verify_update(
        std::span(reinterpret_cast<const std::uint8_t*>(package.data()), package.size()), signature,
        pubkey ? *pubkey : key().pubkey(), announced, require);
  }
};

// Inserts a CR before every LF: "a\nb\n" becomes "a\r\nb\r\n". An existing CR is not checked, so
// "\r\n" would become "\r\r\n".
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST_F(Verify, SignedVersionRule) {
  const std::string tampering =
      " but the update endpoint announced version 1.2.0. The endpoint response may have been "
      "tampered with to "
      "force installing a different release.";
  const std::string unsigned_required =
      "The update signature does not specify the version it was signed for, which "
      "`requireSignedVersion` "
      "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`.";
  struct Case {
    const char* name;
    std::optional<std::string> comment;  // nullopt: minisign's default (timestamp and file name)
    bool legacy;
    bool require;
    std::string announced;
    std::string message;  // empty: passes
  };
  // Each row is signed afresh with its own trusted comment and format, while the signed package
  // stays the same throughout.
  const Case cases[] = {
      {"default comment", std::nullopt, false, false, "1.2.0", ""},
      {"default comment, legacy", std::nullopt, true, false, "1.2.0", ""},
      {"default comment, version required", std::nullopt, false, true, "1.2.0", unsigned_required},
      {"version field", "version:1.2.0", false, true, "1.2.0", ""},
      {"version field among others", "timestamp:1\tversion:1.2.0\tfile:p.exe", true, true, "1.2.0",
       ""},
      {"leading v on the signed side", "version:v1.2.0", false, false, "1.2.0", ""},
      {"leading v on the announced side", "version:1.2.0", false, false, "vv1.2.0", ""},
      {"build metadata must match", "version:1.2.0+5", false, false, "1.2.0",
       "The update was signed for version 1.2.0+5" + tampering},
      {"other version, not required", "version:1.2.1", false, false, "1.2.0",
       "The update was signed for version 1.2.1" + tampering},
      {"other version, legacy", "version:1.2.1", true, true, "1.2.0",
       "The update was signed for version 1.2.1" + tampering},
      {"first version field counts", "version:1.2.1\tversion:1.2.0", false, false, "1.2.0",
       "The update was signed for version 1.2.1" + tampering},
      {"unparsable versions compare as text", "version:release-7", false, false, "release-7", ""},
      {"unparsable signed version differs", "version:release-7", false, false, "1.2.0",
       "The update was signed for version release-7" + tampering},
      {"field must start the text", "my version:9.9.9", false, false, "1.2.0", ""},
  };
  for (const auto& c : cases) {
    // Every case runs inside one test, so the trace names the case that failed.
    SCOPED_TRACE(c.name);
    // Each case overwrites the same "pkg" file before signing it.
    const std::string signature = sign("pkg", package, c.comment, c.legacy);
    auto r = verify(signature, c.announced, c.require);
    if (c.message.empty()) {
      // gtest evaluates the streamed message only on failure, which is when r holds an error to
      // read.
      EXPECT_TRUE(r) << r.error().message;
    } else {
      // ASSERT rather than EXPECT, so error() is never read from a successful result.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.message);
    }
  }
}

TEST_F(Verify, WindowsLineEndingsVerifyLikeLineFeeds) {
  write_file(dir / "pkg", package);
  // Runs once for the current signature format and once for the legacy one.
  for (bool legacy : {false, true}) {
    const std::string text = key().sign(dir / "pkg", "version:1.2.0", legacy);
    // Verification is expected to pass with CRLF endings and with extra text after the signature
    // lines.
    EXPECT_TRUE(verify(base64_of(crlf(text)), "1.2.0", true));
    EXPECT_TRUE(verify(base64_of(text + "extra line\n"), "1.2.0", true));
    // A trusted comment changed after signing breaks the global signature.
    std::string forged = text;
    // 13 is the length of "version:1.2.0", so only the version in the trusted comment changes.
    forged.replace(forged.find("version:1.2.0"), 13, "version:1.2.9");
    // The announced 1.2.9 matches the forged comment, so the version rule cannot be what rejects
    // it; only the global signature check can.
    auto r = verify(base64_of(forged), "1.2.9");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "The signature verification failed");
  }
}

TEST_F(Verify, KeyAndPackageMismatches) {
  fs::create_directories(dir / "other");
  SigningKey other(dir / "other");
  // Same package and comment, signed by a second key, so the key check is what fails.
  const std::string by_other = sign("pkg", package, "version:1.2.0", false, &other);
  auto r1 = verify(by_other, "1.2.0");
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error().message,
            "The signature was created with a different key than the one provided");

  // The signature covers package + "!" but is checked against the unchanged package; the key
  // matches, so the signature check fails instead.
  const std::string for_other_package = sign("pkg2", package + "!", "version:1.2.0");
  auto r2 = verify(for_other_package, "1.2.0");
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().message, "The signature verification failed");

  // The same key id with another key's bytes: the key is what counts, not its id.
  const std::string good = sign("pkg", package, "version:1.2.0");
  // pubkey() is base64 of a whole key file whose second line is itself base64 of the raw key
  // bytes.
  auto raw_key = base64::decode(key().pubkey());
  std::string file(raw_key->begin(), raw_key->end());
  // Keeps the text between the first and the second newline, which is that second line.
  auto line2 = file.substr(file.find('\n') + 1);
  line2 = line2.substr(0, line2.find('\n'));
  auto key_bytes = *base64::decode(line2);
  // Flips one bit of one decoded byte; the first line is kept as it was and the changed bytes are
  // re-encoded into the same layout.
  key_bytes[20] ^= 0x40;
  const std::string forged_key =
      base64_of(file.substr(0, file.find('\n') + 1) + base64::encode(key_bytes) + "\n");
  // With the forged key the expected message is the signature failure, not the different-key
  // message that the other-key case gets.
  auto r3 = verify(good, "1.2.0", false, &forged_key);
  ASSERT_FALSE(r3);
  EXPECT_EQ(r3.error().message, "The signature verification failed");
}

}  // namespace
}  // namespace mv::testing
