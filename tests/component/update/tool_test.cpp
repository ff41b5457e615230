// marrowvale-update and marrowvale-package-kind, run as the studio runs them.
#include <iostream>

#include "base/base64.hpp"
#include "platform/system.hpp"
#include "update/check.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/running_context.hpp"
#include "update_fixture.hpp"

namespace mv::testing {
namespace {

class Tool : public UpdateFixture {
 protected:
  CommandResult tool(std::vector<std::string> args) {
    args.insert(args.begin(), update_tool().string());
    return run_command(args);
  }
  // Publishes a signed 1.2.0 package and its manifest; returns the endpoint.
  std::string publish(const std::string& package, const std::string& comment = "version:1.2.0") {
    const std::string signature = sign("pkg", package, comment);
    route("/pkg",
          {{"body_b64", base64_of(package)}, {"pieces", {package.size() / 2, package.size()}}});
    route("/m", {{"body", manifest("1.2.0", url("/pkg"), signature).dump()}});
    return url("/m");
  }
};

TEST_F(Tool, VerifyTakesTheSignatureFileAsMinisignWroteIt) {
  const std::string package = random_bytes(5000);
  sign("pkg", package, "version:1.2.0");
  const std::string sig = (dir / "pkg.minisig").string(), pkg = (dir / "pkg").string();

  auto ok = tool({"verify", "--pubkey", key().pubkey(), "--signature", sig, "--version", "v1.2.0",
                  "--require-signed-version", pkg});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, "ok\n");

  auto other =
      tool({"verify", "--pubkey", key().pubkey(), "--signature", sig, "--version", "1.2.1", pkg});
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.out, "");
  EXPECT_EQ(other.err,
            "The update was signed for version 1.2.0 but the update endpoint announced version "
            "1.2.1. The endpoint "
            "response may have been tampered with to force installing a different release.\n");

  write_file(dir / "pkg", package + "x");
  auto tampered =
      tool({"verify", "--pubkey", key().pubkey(), "--signature", sig, "--version", "1.2.0", pkg});
  EXPECT_EQ(tampered.status, 1);
  EXPECT_EQ(tampered.err, "The signature verification failed\n");

  auto usage = tool({"verify", "--signature", sig, pkg});
  EXPECT_EQ(usage.status, 2);
}

TEST_F(Tool, CheckPrintsTheReleaseAsThePageReceivesIt) {
  const std::string endpoint = publish("package");
  // The fixture's manifests are for Windows, so the tool is asked for that platform.
  auto found = tool({"check", endpoint, "--insecure-transport", "--header", "X-Probe: yes", "--os",
                     "windows", "--arch", "x86_64"});
  ASSERT_EQ(found.status, 0) << found.err;
  auto printed = nlohmann::ordered_json::parse(found.out);
  EXPECT_EQ(
      printed.dump(),
      nlohmann::ordered_json(
          {{"currentVersion", "0.1.0"},
           {"version", "1.2.0"},
           {"date", "2024-05-01T12:00:00Z"},
           {"body", "Release notes"},
           {"rawJson", nlohmann::ordered_json::parse(routes["/m"]["body"].get<std::string>())}})
          .dump());
  bool probe = false;
  const auto requests = server().requests();
  for (const auto& h : requests.back()["headers"]) probe |= h[0] == "X-Probe" && h[1] == "yes";
  EXPECT_TRUE(probe);

  auto none = tool({"check", endpoint, "--insecure-transport", "--current-version", "1.2.0", "--os",
                    "windows", "--arch", "x86_64"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "null\n");

  auto shipped_rule = tool({"check", endpoint});
  EXPECT_EQ(shipped_rule.status, 1);
  EXPECT_EQ(shipped_rule.err,
            "The configured updater endpoint must use a secure protocol like `https`.\n");

  auto wrong_target = tool({"check", endpoint, "--insecure-transport", "--target", "windows-arm"});
  EXPECT_EQ(wrong_target.status, 1);
  EXPECT_EQ(wrong_target.err,
            "the platform `windows-arm` was not found in the response `platforms` object\n");
}

TEST_F(Tool, CheckOverHttpsWithTheStudiosTestAuthority) {
  TestPki pki(dir.path());
  Peer tls = Peer::serve(routes_file, dir / "tls.log", pki.server);
  route("/m", {{"body", manifest("1.2.0", "https://dl.example/p", "S").dump()}});
  const std::string endpoint = tls.origin("https") + "/m";
  auto trusted = tool(
      {"check", endpoint, "--cacert", pki.ca_cert.string(), "--os", "windows", "--arch", "x86_64"});
  EXPECT_EQ(trusted.status, 0) << trusted.err;
  auto untrusted = tool({"check", endpoint});
  EXPECT_EQ(untrusted.status, 1);
  // Wine's WinHTTP reports a root it does not know as a failed secure channel.
  EXPECT_NE(untrusted.err.find(
                transport_words("SSL certificate problem",
                                running_under_wine() ? "(os error 12157)" : "(os error 12045)")),
            std::string::npos)
      << untrusted.err;
}

TEST_F(Tool, FetchPrintsEveryNotificationAndWritesOnlyAVerifiedPackage) {
  const std::string package = random_bytes(300000);
  const std::string endpoint = publish(package);
  const auto out = dir / "fetched.exe";
  auto ok = tool({"fetch", endpoint, "--insecure-transport", "--pubkey", key().pubkey(), "--out",
                  out.string(), "--os", "windows", "--arch", "x86_64"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  std::istringstream lines(ok.out);
  std::vector<std::string> seen;
  std::uint64_t sum = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Progress ")) {
      sum += std::stoull(line.substr(9));
      if (!seen.empty() && seen.back() == "Progress") continue;
      line = "Progress";
    }
    seen.push_back(line);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Started 300000", "Progress", "Finished", "ok"}));
  EXPECT_EQ(sum, package.size());
  EXPECT_EQ(read_file(out), package);

  // A forged package: the notifications, then the error; no file.
  fs::remove(out);
  route("/pkg", {{"body_b64", base64_of(random_bytes(300000))}});
  auto forged = tool({"fetch", endpoint, "--insecure-transport", "--pubkey", key().pubkey(),
                      "--out", out.string(), "--os", "windows", "--arch", "x86_64"});
  EXPECT_EQ(forged.status, 1);
  EXPECT_TRUE(forged.out.ends_with("Finished\n")) << forged.out;
  EXPECT_EQ(forged.err, "The signature verification failed\n");
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(Tool, PackageKindIsRewrittenInTheBuiltExecutable) {
  const auto copy = dir.path() / update_tool().filename();
  fs::copy_file(update_tool(), copy);
  auto kind = [&](std::vector<std::string> extra) {
    extra.insert(extra.begin(), {package_kind_tool().string(), copy.string()});
    return run_command(extra);
  };
  EXPECT_EQ(kind({}).out, "UNK\n");

  route("*", {{"status", 204}});
  auto bundle_type_seen = [&]() {
    auto r = run_command(
        {copy.string(), "check", url("/m?kind={{bundle_type}}"), "--insecure-transport"});
    EXPECT_EQ(r.status, 0) << r.err;
    return server().requests().back()["path"].get<std::string>();
  };
  EXPECT_EQ(bundle_type_seen(), "/m?kind=unknown");

  struct Case {
    const char* code;
    const char* bundle_type;
  };
  for (const auto& c : {Case{"NSS", "nsis"}, Case{"MSI", "msi"}, Case{"DEB", "deb"},
                        Case{"RPM", "rpm"}, Case{"APP", "appimage"}, Case{"XYZ", "unknown"}}) {
    SCOPED_TRACE(c.code);
    auto set = kind({c.code});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(kind({}).out, std::string(c.code) + "\n");
    EXPECT_EQ(bundle_type_seen(), std::string("/m?kind=") + c.bundle_type);
  }
  EXPECT_EQ(fs::file_size(copy), fs::file_size(update_tool()));

  EXPECT_EQ(kind({"nsis"}).status, 2);  // codes are three capital letters
  write_file(dir / "plain", "no marker in here");
  EXPECT_EQ(run_command({package_kind_tool().string(), (dir / "plain").string()}).status, 1);
}

TEST_F(Tool, CheckAsksForThisBuildsPlatformUnlessToldAnother) {
  // A manifest for no platform anyone has: the error names the keys that were tried.
  route("*", {{"body", manifest("1.2.0", "https://dl.example/p", "S", "plan9-mips").dump()}});
  const std::string endpoint = url("/{{target}}/{{arch}}");
  const auto here = update::running_platform();
  struct Case {
    std::vector<std::string> args;
    std::string path, keys;
  };
  const Case cases[] = {
      {{}, "/" + here.os + "/" + here.arch, here.os + "-" + here.arch},
      {{"--os", "windows", "--arch", "x86_64"}, "/windows/x86_64", "windows-x86_64"},
      {{"--arch", "aarch64"}, "/" + here.os + "/aarch64", here.os + "-aarch64"},
      {{"--os", "windows", "--installer-kind", "msi"},
       "/windows/" + here.arch,
       "windows-" + here.arch + "-msi\", \"windows-" + here.arch},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"check", endpoint, "--insecure-transport"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.path);
    auto r = tool(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "None of the fallback platforms `[\"" + c.keys +
                         "\"]` were found in the response `platforms` object\n");
    EXPECT_EQ(server().requests().back()["path"], c.path);
  }
  EXPECT_EQ(tool({"check", endpoint, "--os", ""}).status, 2);
}

class Manifest : public Tool {
 protected:
  // Signs `bytes` as the package `name` (minisign writes name.minisig beside it) and
  // returns the --platform argument for it.
  std::string package(const std::string& key, const std::string& name, const std::string& bytes,
                      const std::optional<std::string>& comment = "version:1.2.0",
                      const SigningKey* with = nullptr) {
    sign(name, bytes, comment, false, with);
    return key + "=https://dl.example/" + name + "," + (dir / name).string() + "," +
           (dir / (name + ".minisig")).string();
  }
  CommandResult make(std::vector<std::string> extra) {
    std::vector<std::string> args = {"manifest", "--version", "1.2.0", "--pubkey", key().pubkey()};
    args.insert(args.end(), extra.begin(), extra.end());
    return tool(args);
  }
};

TEST_F(Manifest, TheShellReadsItAndSelectsEachPlatformsPackage) {
  // The Windows build of the tool reads its arguments in the ANSI code page, not as UTF-8:
  // plain ASCII notes there until it reads the wide command line.
  const std::string notes = std::string(sys::os_name()) == "windows"
                                ? "Plain \"notes\"\nline two"
                                : "Ünïcode \"notes\"\nline two";
  const std::string linux_pkg = random_bytes(70000), nsis = random_bytes(3000);
  const std::string deb = random_bytes(100);
  // Signed without a version: accepted, as the shell accepts it.
  auto made = make({"--notes", notes, "--pub-date", "2024-05-01T12:00:00.5+02:00", "--platform",
                    package("linux-x86_64", "shell.tar", linux_pkg), "--platform",
                    package("linux-x86_64-deb", "shell.deb", deb, std::nullopt), "--platform",
                    package("windows-x86_64-nsis", "setup.exe", nsis, "version:v1.2.0")});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");

  auto read = update::read_manifest(made.out);
  ASSERT_TRUE(read) << read.error().message << "\n" << made.out;
  EXPECT_EQ(read->version.to_string(), "1.2.0");
  EXPECT_EQ(read->notes, notes);
  ASSERT_TRUE(read->pub_date);
  EXPECT_EQ(read->pub_date->to_string(), "2024-05-01T12:00:00.5+02:00");
  ASSERT_TRUE(read->platforms);
  EXPECT_EQ(read->platforms->size(), 3u);

  struct Case {
    const char* os;
    std::optional<update::InstalledBy> kind;
    const char* name;
    const std::string& bytes;
  };
  for (const auto& c : {Case{"linux", std::nullopt, "shell.tar", linux_pkg},
                        Case{"linux", update::InstalledBy::deb, "shell.deb", deb},
                        Case{"linux", update::InstalledBy::rpm, "shell.tar", linux_pkg},
                        Case{"windows", update::InstalledBy::nsis, "setup.exe", nsis}}) {
    SCOPED_TRACE(c.name);
    auto chosen = update::choose_package(*read, std::nullopt, c.os, "x86_64", c.kind);
    ASSERT_TRUE(chosen) << chosen.error().message;
    EXPECT_EQ(chosen->url.href(), std::string("https://dl.example/") + c.name);
    EXPECT_EQ(chosen->signature, base64_of(read_file(dir / (std::string(c.name) + ".minisig"))));
    // What the shell then proves about the package it downloads.
    auto proven = update::verify_update(
        std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()),
        chosen->signature, key().pubkey(), "1.2.0", false);
    EXPECT_TRUE(proven) << proven.error().message;
  }
}

TEST_F(Manifest, AnyFailurePrintsTheReasonAndNoManifest) {
  const std::string bytes = random_bytes(5000);
  const std::string good = package("linux-x86_64", "pkg", bytes);
  fs::create_directories(dir / "other");
  const SigningKey other(dir / "other");
  const std::string by_other = package("linux-x86_64", "other.pkg", bytes, "version:1.2.0", &other);
  const std::string tampered = package("linux-x86_64", "tampered.pkg", bytes);
  write_file(dir / "tampered.pkg", bytes + "!");
  const std::string pkg = (dir / "pkg").string(), sig = (dir / "pkg.minisig").string();

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;  // the whole standard error, without the line end
  };
  const Case cases[] = {
      {"another key signed it",
       {"--platform", by_other},
       "linux-x86_64: The signature was created with a different key than the one provided"},
      {"the configured key did not sign it",
       {"--platform", good},
       "linux-x86_64: The signature was created with a different key than the one provided"},
      {"tampered package",
       {"--platform", tampered},
       "linux-x86_64: The signature verification failed"},
      {"signed for another version",
       {"--version", "1.3.0", "--platform", good},
       "linux-x86_64: The update was signed for version 1.2.0 but the update endpoint announced "
       "version 1.3.0. The endpoint response may have been tampered with to force installing a "
       "different release."},
      {"one bad platform among good ones",
       {"--platform", good, "--platform", "windows-x86_64=https://dl.example/w," + pkg + "," + pkg},
       "windows-x86_64: "},
      {"no key",
       {"--platform", "=https://dl.example/p," + pkg + "," + sig},
       "invalid --platform =https://dl.example/p," + pkg + "," + sig +
           ": empty platform key (expected KEY=URL,PACKAGE_FILE,SIGNATURE_FILE)"},
      {"no =",
       {"--platform", "linux-x86_64"},
       "invalid --platform linux-x86_64: no = (expected KEY=URL,PACKAGE_FILE,SIGNATURE_FILE)"},
      {"no signature file",
       {"--platform", "k=https://dl.example/p," + pkg},
       "invalid --platform k=https://dl.example/p," + pkg +
           ": missing files (expected KEY=URL,PACKAGE_FILE,SIGNATURE_FILE)"},
      {"empty package name",
       {"--platform", "k=https://dl.example/p,," + sig},
       "invalid --platform k=https://dl.example/p,," + sig +
           ": empty part (expected KEY=URL,PACKAGE_FILE,SIGNATURE_FILE)"},
      {"relative URL",
       {"--platform", "k=/p," + pkg + "," + sig},
       "invalid --platform k=/p," + pkg + "," + sig + ": URL: "},
      {"missing package",
       {"--platform", "k=https://dl.example/p," + pkg + ".gone," + sig},
       "k: No such file or directory (os error 2)"},
      {"platform given twice",
       {"--platform", good, "--platform", good},
       "platform linux-x86_64 given twice"},
      {"date without an offset",
       {"--pub-date", "2024-05-01T12:00:00", "--platform", good},
       "--pub-date 2024-05-01T12:00:00: "},
      {"date that does not exist",
       {"--pub-date", "2024-02-30T12:00:00Z", "--platform", good},
       "--pub-date 2024-02-30T12:00:00Z: "},
      {"not a version", {"--version", "1.2", "--platform", good}, "--version: "},
      {"notes that are not UTF-8", {"--notes", "\xff", "--platform", good}, "--notes is not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(sys::os_name()) == "windows" && std::string_view(c.name).starts_with("notes")) {
      std::cout << "not checked on Windows: the tool reads its arguments in the ANSI code page\n";
      continue;
    }
    std::vector<std::string> args = {"manifest", "--version", "1.2.0"};
    if (std::string_view(c.name) != "the configured key did not sign it") {
      args.insert(args.end(), {"--pubkey", key().pubkey()});
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = tool(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    if (!c.err.ends_with(": ")) {
      EXPECT_EQ(r.err, c.err + "\n");
    }
  }

  // A command line the tool cannot read at all is a usage error.
  EXPECT_EQ(tool({"manifest", "--platform", good}).status, 2);
  EXPECT_EQ(tool({"manifest", "--version", "1.2.0"}).status, 2);
  EXPECT_EQ(tool({"manifest", "--version", "1.2.0", "--platform", good, "extra"}).status, 2);
}

}  // namespace
}  // namespace mv::testing
