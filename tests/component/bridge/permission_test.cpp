// Permission enforcement through the bridge: the calling page's origin and window
// against the shipped table.
#include "fixture.hpp"

namespace mv::bridge::test {
namespace {

// Uses the shipped permission table and opens two windows, "main" and "other", so that cases can
// vary the window as well as the origin.
class Enforcement : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    settings_.permissions = &shipped_permission_table();
    build();
    main_ = open("main");
    other_ = open("other");
  }
  std::shared_ptr<platform::headless::HeadlessWebView> main_, other_;
};

// Each row gives an origin, a window, a command and an outcome. The outcome is ok, refused by the
// ACL, or, for the channel fetch, its own missing-header error. The fetch is never refused,
// whatever the origin or window.
TEST_F(Enforcement, ClassificationTable) {
  enum class Expect { Ok, Refused, Fetch };
  struct Case {
    std::string origin;
    const char* window;
    const char* command;
    Expect expect;
  } cases[] = {
      {kLocal, "main", "plugin:app|name", Expect::Ok},
      {kLocal, "main", "plugin:window|is_fullscreen", Expect::Ok},
      {kIpc, "main", "plugin:app|version", Expect::Ok},
      {kLocal, "main", "plugin:window|start_dragging", Expect::Refused},
      {kLocal, "main", "plugin:process|exit", Expect::Refused},
      {kLocal, "main", "plugin:__KESTRIN_CHANNEL__|fetch", Expect::Fetch},
      {kLocal, "other", "plugin:app|name", Expect::Refused},
      {kLocal, "other", "plugin:__KESTRIN_CHANNEL__|fetch", Expect::Fetch},
      {"https://game.example", "main", "plugin:app|name", Expect::Refused},
      {"https://game.example", "main", "plugin:window|is_fullscreen", Expect::Refused},
      {"https://game.example", "main", "plugin:updater|check", Expect::Refused},
      {"https://game.example", "main", "plugin:window|start_dragging", Expect::Refused},
      {"https://game.example", "main", "plugin:__KESTRIN_CHANNEL__|fetch", Expect::Fetch},
      {"https://game.example", "other", "plugin:app|name", Expect::Refused},
  };
  // The rows are copied into a vector so that look-alike origins can be appended.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Same host names served from the network under another scheme or port, and the form
  // of the own origin that other systems use.
  for (const char* look_alike :
       {"http://kestrin.localhost:8080", "http://ipc.localhost:9999", "https://kestrin.localhost",
        "https://kestrin.localhost:8443", "http://kestrin.localhost", "kestrin://localhost",
        "kestrin://localhost:8080", "http://localhost", "http://127.0.0.1:3002"}) {
    // kLocal and kIpc are strings, so this compares text. An entry equal to either is not added as
    // a refusal.
    if (look_alike != kLocal && look_alike != kIpc)
      all.push_back({look_alike, "main", "plugin:app|name", Expect::Refused});
  }
  for (const auto& c : all) {
    // Any window other than "main" is served by other_.
    auto wv = std::string(c.window) == "main" ? main_ : other_;
    // Every command gets "{}" as its payload, with the case's origin.
    auto [kind, text] = call(wv, c.command, "{}", c.origin);
    const std::string where = c.origin + " " + c.window + " " + c.command;
    switch (c.expect) {
      case Expect::Ok:
        EXPECT_EQ(kind, "ok") << where << " " << text;
        break;
      case Expect::Refused:
        EXPECT_EQ(kind, "error") << where;
        EXPECT_EQ(
            text,
            nlohmann::json("Command " + std::string(c.command) + " not allowed by ACL").dump())
            << where;
        break;
      case Expect::Fetch:
        EXPECT_EQ(kind, "error") << where;
        EXPECT_EQ(text, "\"missing channel id header\"") << where;
        break;
    }
  }
}

// Each command in the shipped table, apart from the skipped ones, must answer 200 within five
// seconds without an ACL refusal.
TEST_F(Enforcement, EveryShippedCommandAnswersALocalMainPageWithoutRefusal) {
  // Commands of groups this shell does not implement answer an error of their own;
  // none is refused, none goes unanswered.
  for (const auto& [command, grants] : shipped_permission_table().allowed) {
    // Destroying the window would remove the view the remaining requests go through.
    if (command.starts_with("plugin:window|destroy"))
      continue;  // would close the window under test
    // 7 is the length of "plugin:", so the group is the text up to '|'. For example,
    // "plugin:window|is_fullscreen" gives "window".
    const std::string group = command.substr(7, command.find('|') - 7);
    if (group == "opener" || group == "process" || group == "updater" || group == "window-state")
      continue;
    auto future = main_->request("ipc", post(command));
    backend_->run_pending();
    // An assert, so a command that never answers stops the test here instead of blocking in get().
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready) << command;
    auto r = future.get();
    EXPECT_EQ(r.status, 200) << command;
    EXPECT_EQ(body(r).find("not allowed by ACL"), std::string::npos) << command << ": " << body(r);
  }
}

}  // namespace
}  // namespace mv::bridge::test
