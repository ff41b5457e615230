/*
 * Unit tests for the bridge's access checks. LocalOrigins::for_app builds the set of addresses the
 * shell itself serves for a platform, scheme choice and front-end location, and classify uses it
 * to tell a caller's URL local or remote. resolve then takes that CallOrigin plus the window and
 * web view labels and returns the grants of a PagePermissionTable that admit one command.
 * scopes_for gathers the scope lists of those grants and of the plugin's global entry. Each test
 * builds its table or origins by hand, so the expectations state the rules.
 */
#include "bridge/acl.hpp"

#include <gtest/gtest.h>

namespace mv::bridge {
namespace {

// Parses a literal URL for a case and reports a failed parse together with its text.
Url url(std::string_view text) {
  auto u = Url::parse(text);
  EXPECT_TRUE(u) << text;
  return *u;
}

// One classify row: platform name, whether the Windows form uses https, the calling URL and the
// expected locality.
struct ClassifyCase {
  const char* os;
  bool https;
  const char* call_url;
  bool local;
};

TEST(Classify, OnlyOriginsTheShellServesOnThisPlatformAreLocal) {
  const ClassifyCase cases[] = {
      // Linux forms: <scheme>://localhost.
      {"linux", true, "kestrin://localhost", true},
      {"linux", true, "kestrin://localhost/index.html", true},
      {"linux", true, "ipc://localhost", true},
      {"linux", true, "kestrin://localhost:8080", false},
      {"linux", true, "kestrin://evil.example", false},
      {"linux", true, "https://kestrin.localhost",
       false},  // not served on Linux: would be the network
      {"linux", true, "http://kestrin.localhost:8080", false},
      {"linux", true, "http://ipc.localhost:9999", false},
      {"linux", true, "https://game.example", false},
      {"linux", true, "http://127.0.0.1:3002", false},
      {"linux", true, "kestrinx://localhost", false},
      {"linux", true, "about:blank", false},
      // Windows forms: http(s)://<scheme>.localhost, the scheme the web view serves.
      {"windows", true, "https://kestrin.localhost", true},
      {"windows", true, "https://ipc.localhost/x", true},
      {"windows", true, "http://kestrin.localhost", false},
      {"windows", false, "http://kestrin.localhost", true},
      {"windows", false, "https://kestrin.localhost", false},
      {"windows", true, "https://kestrin.localhost:8443", false},
      {"windows", true, "http://kestrin.localhost:8080", false},
      {"windows", true, "https://evil.kestrin.localhost", false},
      {"windows", true, "https://kestrin.localhost.evil.example", false},
      {"windows", true, "ftp://kestrin.localhost", false},
      {"windows", true, "kestrin://localhost", false},
  };
  // Origins are rebuilt per row because platform and https flag change; a relative front-end path
  // leaves only the shell's own schemes local.
  for (const auto& c : cases) {
    auto origins = LocalOrigins::for_app(c.os, c.https, "../shell-dist");
    EXPECT_EQ(classify(url(c.call_url), origins).local, c.local) << c.os << " " << c.call_url;
  }
}

// A front end given as a URL makes its exact scheme, host and port local, whatever the path; port
// 3003 or https is another origin.
TEST(Classify, FrontEndGivenAsUrlIsLocalOnItsExactOrigin) {
  auto origins = LocalOrigins::for_app("linux", true, "http://127.0.0.1:3002/app");
  EXPECT_TRUE(classify(url("http://127.0.0.1:3002/other"), origins).local);
  EXPECT_FALSE(classify(url("http://127.0.0.1:3003"), origins).local);
  EXPECT_FALSE(classify(url("https://127.0.0.1:3002"), origins).local);
}

// A grant for local callers: the fields are local flag, remote pattern (empty here), window
// patterns, web view patterns and an optional command scope id.
PermissionGrant local_grant(std::vector<std::string> windows,
                            std::vector<std::string> webviews = {}) {
  return PermissionGrant{true, "", std::move(windows), std::move(webviews), std::nullopt};
}

// Table keys are "plugin:<name>|<command>"; resolve takes the command, window label, web view
// label and origin, and returns the admitting grants.
TEST(Resolve, OriginKindAndLabelPatternsDecide) {
  PagePermissionTable t;
  t.allowed["plugin:a|x"] = {local_grant({"main"})};
  t.allowed["plugin:a|glob"] = {local_grant({"game-*"})};
  t.allowed["plugin:a|webview"] = {local_grant({}, {"panel"})};
  t.allowed["plugin:a|remote"] = {
      PermissionGrant{false, "https://game.example/play*", {"*"}, {}, std::nullopt}};

  // CallOrigin is the locality from classify plus the URL the call came from.
  const CallOrigin local{true, url("kestrin://localhost")};
  const CallOrigin remote_root{false, url("https://game.example/")};
  const CallOrigin remote_play{false, url("https://game.example/play?x=1")};

  EXPECT_EQ(resolve(t, "plugin:a|x", "main", "main", local).size(), 1u);
  EXPECT_TRUE(resolve(t, "plugin:a|x", "other", "other", local).empty());
  // A local-only grant ignores a remote caller even when the label matches.
  EXPECT_TRUE(resolve(t, "plugin:a|x", "main", "main", remote_play).empty());
  EXPECT_TRUE(resolve(t, "plugin:a|missing", "main", "main", local).empty());
  // "game-*" admits "game-2" but not "gamer": the dash is literal.
  EXPECT_EQ(resolve(t, "plugin:a|glob", "game-2", "x", local).size(), 1u);
  EXPECT_TRUE(resolve(t, "plugin:a|glob", "gamer", "x", local).empty());
  // A web view pattern alone admits the call, though the window "main" is not listed.
  EXPECT_EQ(resolve(t, "plugin:a|webview", "main", "panel", local).size(), 1u);
  // A remote pattern naming a path matches the document URL (message route) but not
  // the bare origin the scheme route carries.
  EXPECT_EQ(resolve(t, "plugin:a|remote", "main", "main", remote_play).size(), 1u);
  // The bare origin lacks the "/play" path, so the remote pattern does not match; a local caller
  // never matches a remote grant.
  EXPECT_TRUE(resolve(t, "plugin:a|remote", "main", "main", remote_root).empty());
  EXPECT_TRUE(resolve(t, "plugin:a|remote", "main", "main", local).empty());
}

// The wildcard stands for host labels only, so a host named in the path does not satisfy it, and
// parentheses are not treated as a pattern group.
TEST(Resolve, RemotePatternsMatchComponentByComponent) {
  PagePermissionTable t;
  t.allowed["plugin:a|x"] = {
      PermissionGrant{false, "https://*.marrowvalegame.com/*", {"main"}, {}, std::nullopt},
      // Not a pattern the shell can match: it admits nothing.
      PermissionGrant{false, "https://evil.example/(.*)", {"main"}, {}, std::nullopt}};
  auto remote = [](std::string_view u) { return CallOrigin{false, url(u)}; };
  EXPECT_EQ(
      resolve(t, "plugin:a|x", "main", "main", remote("https://play.marrowvalegame.com/")).size(),
      1u);
  for (const char* attack :
       {"https://evil.example/x.marrowvalegame.com/", "https://evil.example/(x)"})
    EXPECT_TRUE(resolve(t, "plugin:a|x", "main", "main", remote(attack)).empty()) << attack;
}

// A local denial vetoes even though its window pattern matches nothing.
TEST(Resolve, DenialOfMatchingOriginKindWinsWhateverItsLabels) {
  PagePermissionTable t;
  t.allowed["plugin:a|x"] = {local_grant({"main"})};
  t.denied["plugin:a|x"] = {local_grant({"nothing-matches-this"})};
  EXPECT_TRUE(resolve(t, "plugin:a|x", "main", "main", CallOrigin{true, url("kestrin://localhost")})
                  .empty());

  PagePermissionTable remote_denial;
  remote_denial.allowed["plugin:a|x"] = {local_grant({"main"})};
  // This denial is for remote callers, so the local call keeps its one grant.
  remote_denial.denied["plugin:a|x"] = {PermissionGrant{false, "*://*:*", {}, {}, std::nullopt}};
  EXPECT_EQ(resolve(remote_denial, "plugin:a|x", "main", "main",
                    CallOrigin{true, url("kestrin://localhost")})
                .size(),
            1u);
}

// scopes_for concatenates each grant's command scope lists in grant order, skips grants without a
// scope id, and adds the global lists named by the plugin; an unknown plugin gives empty lists.
TEST(Scopes, CommandScopesOfMatchedGrantsAndThePluginsGlobalScope) {
  PagePermissionTable t;
  // ScopeLists holds the allow list then the deny list.
  t.command_scopes["s1"] = ScopeLists{{{{"path", "a"}}}, {{{"path", "b"}}}};
  t.command_scopes["s2"] = ScopeLists{{{{"path", "c"}}}, {}};
  t.global_scopes["fs"] = ScopeLists{{{{"path", "g"}}}, {}};
  PermissionGrant g1{true, "", {"main"}, {}, "s1"}, g2{true, "", {"main"}, {}, "s2"},
      g3{true, "", {"main"}, {}, {}};
  auto scopes = scopes_for(t, "fs", {&g1, &g2, &g3});
  EXPECT_EQ(scopes.command_allow, (std::vector<nlohmann::json>{{{"path", "a"}}, {{"path", "c"}}}));
  EXPECT_EQ(scopes.command_deny, (std::vector<nlohmann::json>{{{"path", "b"}}}));
  EXPECT_EQ(scopes.global_allow, (std::vector<nlohmann::json>{{{"path", "g"}}}));
  EXPECT_TRUE(scopes_for(t, "other", {}).global_allow.empty());
}

}  // namespace
}  // namespace mv::bridge
