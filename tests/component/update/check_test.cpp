// The check against a real loopback server.
#include <iostream>
#include <regex>

#include "platform/system.hpp"
#include "update_fixture.hpp"

namespace mv::testing {
namespace {

// Fixture for `update::check_for_update`. Each test states only the endpoints and what differs
// from the fixture's default options, context and settings.
class Check : public UpdateFixture {
 protected:
  // Builds settings from the endpoints plus `extra` settings keys (such as allowDowngrades), then
  // runs one check. The context defaults to the fixture's `context()`, whose current version is
  // 1.0.0.
  Result<std::optional<update::PendingUpdate>> run(const std::vector<std::string>& endpoints,
                                                   update::CheckOptions options = {},
                                                   update::CheckContext ctx = context(),
                                                   json extra = json::object()) {
    return update::check_for_update(settings(endpoints, std::move(extra)), ctx, options);
  }
};

// One endpoint serves a complete manifest. The test checks every field the download and install
// steps read from the pending update, and the single request the server received.
TEST_F(Check, FindsAnUpdateAndKeepsWhatTheDownloadNeeds) {
  const json m = manifest("v1.2.0", "https://dl.example/p.exe", "SIG");
  route("/latest.json", {{"body", m.dump()}});
  update::CheckOptions options;
  // The two names differ only in case. The check keeps one header under the lower-case name with
  // the later value, "stable", both in the request and in the pending update.
  options.headers = {{"X-Channel", "beta"}, {"x-channel", "stable"}};
  options.proxy = std::nullopt;
  auto found = run({url("/latest.json")}, options);
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_TRUE(*found);
  const update::PendingUpdate& u = **found;
  EXPECT_EQ(u.current_version, "1.0.0");
  // The manifest says "v1.2.0", and the leading "v" is dropped from the stored version.
  EXPECT_EQ(u.version, "1.2.0");
  EXPECT_EQ(u.date->to_string(), "2024-05-01T12:00:00Z");
  EXPECT_EQ(u.notes, "Release notes");
  EXPECT_EQ(u.download_url.href(), "https://dl.example/p.exe");
  EXPECT_EQ(u.signature, "SIG");
  // Compared as ordered JSON, so the served body's key order must survive in the raw manifest.
  EXPECT_EQ(u.raw_manifest, nlohmann::ordered_json::parse(m.dump()));
  EXPECT_EQ(u.headers, (update::HeaderList{{"x-channel", "stable"}}));  // no Accept added here
  EXPECT_FALSE(u.proxy);
  EXPECT_FALSE(u.timeout);
  // With nothing set in the options, relaunching after the install is on.
  EXPECT_TRUE(u.restart_after_install);
  EXPECT_EQ(u.product_name, "Marrowvale Online");
  // The process arguments and the public key come from the fixture's context and settings, not
  // from the server.
  EXPECT_EQ(u.process_args, (std::vector<std::string>{"/opt/marrowvale/marrowvale", "--flag"}));
  EXPECT_EQ(u.settings.pubkey, key().pubkey());

  const auto requests = server().requests();
  ASSERT_EQ(requests.size(), 1u);
  std::map<std::string, std::string> headers;
  // Name to value; a name sent twice would keep its last value here.
  for (const auto& h : requests[0]["headers"]) headers[h[0]] = h[1];
  EXPECT_EQ(headers["Accept"], "application/json");
  // With no caller Accept or User-Agent, the defaults are sent.
  EXPECT_EQ(headers["User-Agent"], "kestrin-plugin-updater/2.13.1");
  EXPECT_EQ(headers["x-channel"], "stable");
  // The check asks for no content encoding, and the mixed-case caller spelling never reaches the
  // wire.
  EXPECT_FALSE(headers.contains("Accept-Encoding"));
  EXPECT_FALSE(headers.contains("X-Channel"));
}

// A caller header replaces a default of the same name whatever its case. A lower-case "accept"
// replaces Accept, and a caller User-Agent replaces the default one. The 204 makes the run succeed
// with no update.
TEST_F(Check, PageHeadersOverrideAcceptAndUserAgent) {
  route("/m", {{"status", 204}});
  update::CheckOptions options;
  options.headers = {{"accept", "application/x-release"}, {"User-Agent", "studio-probe"}};
  ASSERT_TRUE(run({url("/m")}, options));
  std::vector<std::string> names;
  const auto requests = server().requests();
  for (const auto& h : requests[0]["headers"]) {
    // The caller's name may reach the wire in either case, so both spellings are checked for the
    // value.
    if (h[0] == "accept" || h[0] == "Accept") {
      EXPECT_EQ(h[1], "application/x-release");
    }
    if (h[0] == "User-Agent") {
      EXPECT_EQ(h[1], "studio-probe");
    }
    names.push_back(h[0].get<std::string>());
  }
  EXPECT_EQ(std::count(names.begin(), names.end(), "User-Agent"), 1);
  // No capitalised Accept means the default was dropped, not sent beside the caller's.
  EXPECT_EQ(std::count(names.begin(), names.end(), "Accept"), 0);
}

// Endpoints are tried in order, and each case's outcome shows the rules. A 204 ends the check with
// no update. A transport failure, a non-2xx status or a manifest missing a field moves on to the
// next endpoint. A 2xx body that is not JSON ends the check. When every endpoint fails, the last
// recorded error is reported, and statuses alone give a generic text.
TEST_F(Check, EndpointLoop) {
  const std::string valid = manifest("2.0.0", "https://dl.example/p", "S").dump();
  const json missing_version = {{"url", "https://dl.example/p"}, {"signature", "S"}};
  // A port with nothing listening, so requests to `dead` fail in transport and never reach a
  // server.
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port()) + "/m";
  struct Case {
    const char* name;
    std::vector<json> answers;  // one route per endpoint; null: unreachable endpoint
    std::string outcome;        // "update", "none", or the error text (a regex)
    std::size_t requests;       // requests the server saw
  };
  // In "unreachable, then 404" the 404 records no error, so the earlier transport error is
  // reported. In "no version, then unreachable" the later transport error replaces the field
  // error.
  const Case cases[] = {
      {"204 ends the check at once", {{{"status", 204}}, {{"body", valid}}}, "none", 1},
      {"204 after a failure is still no update", {nullptr, {{"status", 204}}}, "none", 1},
      {"unreachable, then 404: the transport error",
       {nullptr, {{"status", 404}}},
       R"(error sending request for url \(http://127\.0\.0\.1:\d+/m\): .*)",
       1},
      {"unreachable, then a manifest", {nullptr, {{"body", valid}}}, "update", 1},
      {"no version, then a manifest",
       {{{"body", missing_version.dump()}}, {{"body", valid}}},
       "update",
       2},
      {"no version, then 404",
       {{{"body", missing_version.dump()}}, {{"status", 404}}},
       "missing field `version`",
       2},
      {"no version, then unreachable: the last error wins",
       {{{"body", missing_version.dump()}}, nullptr},
       R"(error sending request for url \(http://127\.0\.0\.1:\d+/m\): .*)",
       1},
      {"non-2xx only",
       {{{"status", 404}}, {{"status", 500}}, {{"status", 301}}},
       "Could not fetch a valid release JSON from the remote",
       3},
      {"a body that is not JSON ends the check",
       {{{"body", "<html>down</html>"}}, {{"body", valid}}},
       "error decoding response body: .+",
       1},
      {"an empty 200 body is not JSON",
       {{{"body", ""}}, {{"body", valid}}},
       "error decoding response body: .+",
       1},
      {"duplicate keys make the manifest unreadable",
       {{{"body",
          R"({"version":"2.0.0","version":"2.0.0","url":"https://dl.example/p","signature":"S"})"}},
        {{"status", 404}}},
       "duplicate field `version`",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Skipped on Windows. There the platform HTTP layer fails a 301 that has no Location header
    // instead of returning it, so the outcome would differ.
    if (std::string(sys::os_name()) == "windows" && std::string_view(c.name) == "non-2xx only") {
      std::cout << "not checked on Windows: WinHTTP fails a 301 without a Location header "
                   "instead of handing the answer over\n";
      continue;
    }
    // Each case gets its own directory, routes file and server, so its request count starts at
    // zero.
    TempDir case_dir;
    const auto routes_path = case_dir / "routes.json";
    json case_routes = json::object();
    std::vector<std::string> endpoints;
    // A null answer maps to the dead endpoint. Any other answer gets route "/e<i>", and its URL
    // takes a PORT placeholder because the port is only known once the server runs.
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      if (c.answers[i].is_null()) {
        endpoints.push_back(dead);
        continue;
      }
      const std::string path = "/e" + std::to_string(i);
      case_routes[path] = c.answers[i];
      endpoints.push_back("http://127.0.0.1:PORT" + path);
    }
    write_routes(routes_path, case_routes);
    Peer peer = Peer::serve(routes_path, case_dir / "log");
    for (auto& e : endpoints) {
      // 4 is the length of "PORT".
      if (auto at = e.find("PORT"); at != std::string::npos)
        e.replace(at, 4, std::to_string(peer.port()));
    }
    auto found = run(endpoints);
    if (c.outcome == "update") {
      ASSERT_TRUE(found) << found.error().message;
      EXPECT_TRUE(*found);
    } else if (c.outcome == "none") {
      ASSERT_TRUE(found) << found.error().message;
      EXPECT_FALSE(*found);
    } else {
      // regex_match must match the whole message, not just a part of it.
      ASSERT_FALSE(found);
      EXPECT_TRUE(std::regex_match(found.error().message, std::regex(c.outcome)))
          << found.error().message;
    }
    // Only this case's server is counted; a dead endpoint adds nothing, so "unreachable, then 404"
    // expects 1.
    EXPECT_EQ(peer.requests().size(), c.requests);
  }
}

// Each answer is judged when its headers end, whatever its body then does: a refusal moves
// on at once, and a release description that stalls ends the check instead of letting a
// later endpoint answer.
TEST_F(Check, AnAnswerIsJudgedWhenItsHeadersEnd) {
  const std::string valid = manifest("2.0.0", "https://dl.example/p", "S").dump();
  struct Case {
    const char* name;
    json first;
    json second;
    std::string outcome;  // the error text (a regex)
    std::size_t requests;
  };
  // The first two cases move on after a 404 even though its body stalls or is cut short. In the
  // third case a 200's body outlasts the timeout, the read error ends the check and "/second" is
  // never requested.
  const Case cases[] = {
      {"a 404 whose body stalls, then a 404",
       {{"status", 404}, {"body", "gone"}, {"stall", 30}},
       {{"status", 404}},
       "Could not fetch a valid release JSON from the remote",
       2},
      {"a 404 cut short before its body, then a 500",
       {{"status", 404}, {"body", ""}, {"content_length", "1000"}},
       {{"status", 500}},
       "Could not fetch a valid release JSON from the remote",
       2},
      {"a 200 whose body stalls past the timeout, then a manifest",
       {{"body", valid}, {"stall", 30}},
       {{"body", valid}},
       transport_words(
           R"(error reading response body: Operation timed out after \d+ milliseconds.*)",
           R"(error reading response body: [^\r\n]+ \(os error 12002\))"),
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Routes on the shared fixture server are replaced per case, so requests are counted as the
    // growth since `before`.
    route("/first", c.first);
    route("/second", c.second);
    const std::size_t before = server().requests().size();
    update::CheckOptions options;
    // Short enough that the third case's stalled body ends in a timeout.
    options.timeout_ms = 1500;
    auto found = run({url("/first"), url("/second")}, options);
    ASSERT_FALSE(found);
    EXPECT_TRUE(std::regex_match(found.error().message, std::regex(c.outcome)))
        << found.error().message;
    EXPECT_EQ(server().requests().size() - before, c.requests);
  }
}

// A release description is read only so far: an endless body ends the check with a clear
// text instead of filling memory.
TEST_F(Check, AnOversizedReleaseDescriptionEndsTheCheck) {
  // 17 << 20 is 17,825,792 bytes, 1 MiB over the 16 MiB limit named in the expected message.
  write_file(dir / "huge", std::string(17 << 20, ' '));
  // Served with no content length, so the limit can only be hit while the body is read.
  route("/first", {{"body_file", host_path(dir / "huge")}, {"content_length", nullptr}});
  route("/second", {{"body", manifest("2.0.0", "https://dl.example/p", "S").dump()}});
  auto found = run({url("/first"), url("/second")});
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message,
            "error reading response body: the release description is larger than 16 MiB");
  // The oversized body ends the check, so "/second" is never requested.
  EXPECT_EQ(server().requests().size(), 1u);
}

TEST_F(Check, PlaceholdersAndTarget) {
  // "*" answers every path, and the manifest's only platform key is "windows-arm".
  route("*", {{"body", manifest("2.0.0", "https://dl.example/arm", "ARM", "windows-arm").dump()}});
  const std::string endpoint = url("/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}");

  update::CheckOptions arm;
  arm.target = "windows-arm";
  // The target option sets {{target}} to "windows-arm", while {{arch}} stays x86_64. The "+" in
  // "1.0.0+7" is percent-encoded as %2B, and the nsis install kind becomes bundle_type "nsis".
  auto found = run({endpoint}, arm, context("1.0.0+7", update::InstalledBy::nsis));
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->signature, "ARM");

  // Without the target the fallback keys are tried, and windows-arm is not one of them.
  auto fallback = run({endpoint}, {}, context("1.0.0", std::nullopt));
  // With no install kind the only fallback key is "windows-x86_64". The default context also tries
  // "windows-x86_64-nsis" first, as a case in the next test shows.
  ASSERT_FALSE(fallback);
  EXPECT_EQ(fallback.error().message,
            "None of the fallback platforms `[\"windows-x86_64\"]` were found in the response "
            "`platforms` object");

  const auto requests = server().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/windows-arm/x86_64/1.0.0%2B7?kind=nsis");
  // Without a target the path gets "windows", and the missing install kind expands to "unknown".
  EXPECT_EQ(requests[1]["path"], "/windows/x86_64/1.0.0?kind=unknown");
}

// A strictly newer version is an update, and an equal or older one is not. allowDowngrades also
// accepts an older version, but never an equal one. Build metadata counts, so 1.2.0+2 is newer
// than 1.2.0+1. The platform lookup runs even when no update would follow, and a platforms entry
// wins over top-level url and signature.
TEST_F(Check, VersionRuleAndPackageChoice) {
  struct Case {
    const char* name;
    const char* current;
    json manifest;
    json extra_settings;
    std::string outcome;  // "update <version>", "none", or an error
  };
  const Case cases[] = {
      {"same version", "1.2.0", manifest("1.2.0", "https://dl.example/p", "S"), json::object(),
       "none"},
      {"older version", "1.3.0", manifest("1.2.0", "https://dl.example/p", "S"), json::object(),
       "none"},
      {"older version with allowDowngrades",
       "1.3.0",
       manifest("v1.2.0", "https://dl.example/p", "S"),
       {{"allowDowngrades", true}},
       "update 1.2.0"},
      {"same version with allowDowngrades",
       "1.2.0",
       manifest("1.2.0", "https://dl.example/p", "S"),
       {{"allowDowngrades", true}},
       "none"},
      {"newer build metadata", "1.2.0+1", manifest("1.2.0+2", "https://dl.example/p", "S"),
       json::object(), "update 1.2.0+2"},
      {"no fitting platform fails even without an update", "9.0.0",
       manifest("1.2.0", "https://dl.example/p", "S", "linux-x86_64"), json::object(),
       "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found "
       "in the "
       "response `platforms` object"},
      {"platforms win over the top-level package", "1.0.0",
       [] {
         // Adds a top-level package beside the platforms entry; its "TOP" signature must not be
         // chosen.
         json m = manifest("2.0.0", "https://dl.example/from-platforms", "P");
         m["url"] = "https://dl.example/top";
         m["signature"] = "TOP";
         return m;
       }(),
       json::object(), "update 2.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    route("/m", {{"body", c.manifest.dump()}});
    auto found = run({url("/m")}, {}, context(c.current), c.extra_settings);
    if (c.outcome == "none") {
      ASSERT_TRUE(found) << found.error().message;
      EXPECT_FALSE(*found);
    } else if (c.outcome.starts_with("update ")) {
      ASSERT_TRUE(found) << found.error().message;
      ASSERT_TRUE(*found);
      // 7 is the length of "update ".
      EXPECT_EQ((*found)->version, c.outcome.substr(7));
      // Only the hand-built manifest has a top-level "url", so only that case checks that the
      // signature came from its platforms entry.
      if (c.manifest.contains("url")) {
        EXPECT_EQ((*found)->signature, "P");
      }
    } else {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().message, c.outcome);
    }
  }
}

// Inputs are checked in a fixed order, all before any request: header names, header values, the
// proxy, the endpoint list, then the executable path. "header name first" carries a bad proxy too,
// yet reports the header. Cases that must reach the executable path pass an endpoint so the
// empty-list check doesn't fire first.
TEST_F(Check, OptionsAreAppliedInOrderBeforeAnyRequest) {
  auto exe_fails = context();
  // The executable path lookup fails, and its OS error text is passed through unchanged.
  exe_fails.executable_path = [] { return Result<fs::path>(std::unexpected(os_error(ENOENT))); };
  auto no_parent = context();
  // A bare file name gives no folder to extract the package into; "/" below gets the same error.
  no_parent.executable_path = [] { return Result<fs::path>(fs::path("marrowvale")); };
  auto root = context();
  root.executable_path = [] { return Result<fs::path>(fs::path("/")); };

  struct Case {
    const char* name;
    update::CheckOptions options;
    bool endpoints;
    update::CheckContext ctx;
    std::string message;
  };
  update::CheckOptions bad_header;
  bad_header.headers = {{"Bad Name", "x"}};
  bad_header.proxy = "not a url";
  update::CheckOptions bad_value;
  bad_value.headers = {{"X", "line\nbreak"}};
  update::CheckOptions bad_proxy;
  bad_proxy.proxy = "not a url";
  const Case cases[] = {
      {"header name first", bad_header, false, context(), "invalid HTTP header name"},
      {"header value", bad_value, true, context(), "failed to parse header value"},
      {"proxy before endpoints", bad_proxy, false, context(),
       Url::parse("not a url").error().message},
      {"no endpoints", {}, false, context(), "Updater does not have any endpoints set."},
      {"executable path unreadable", {}, true, exe_fails, os_error(ENOENT).message},
      {"executable without parent",
       {},
       true,
       no_parent,
       "Failed to determine updater package extract path."},
      {"root as executable", {}, true, root, "Failed to determine updater package extract path."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // "/never" has no route, and it is never requested either.
    auto found =
        run(c.endpoints ? std::vector<std::string>{url("/never")} : std::vector<std::string>{},
            c.options, c.ctx);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, c.message);
  }
  // No case sent a request.
  EXPECT_TRUE(server().requests().empty());
}

// Expanding "{{target}}" with "a b" makes the first endpoint unparsable. The check ends there
// without trying the valid second endpoint, so the server sees nothing.
TEST_F(Check, AnUnparsableExpandedEndpointEndsTheCheck) {
  // A target with a space makes the expanded text an invalid host in the authority.
  auto s = settings({"http://{{target}}.example/m", url("/m")});
  route("/m", {{"body", manifest("2.0.0", "https://dl.example/p", "S").dump()}});
  update::CheckOptions options;
  options.target = "a b";
  auto found = update::check_for_update(s, context(), options);
  ASSERT_FALSE(found);
  EXPECT_TRUE(server().requests().empty());
}

}  // namespace
}  // namespace mv::testing
