// Restart and exit go through the event loop's exit sequence: the exit event reaches
// the plugins (the window-state file is written) before the loop's code is acted on.
#include "state/process/process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/app.hpp"
#include "platform/headless/headless.hpp"
#include "state/window_state/window_state.hpp"
#include "tests/component/user_folders.hpp"

namespace fs = std::filesystem;
using namespace mv;

namespace {

// Collects what one run produced: the code the loop ended with (-1 until run_until_exit returns),
// every answer the command's responder delivered, and whether a restart was still pending once the
// loop had returned.
struct Run {
  int code = -1;
  std::vector<app::BridgeResult> answers;
  bool restart_pending = false;
};

// Builds a shell with the window-state store registered before the process plugin and one "main"
// window, then hands the command to the plugin directly, with no bridge or permission table. It
// returns only after the loop has ended, so each call needs a command that ends the loop or the
// error path below.
Run run_command(const std::string& command, nlohmann::json payload,
                const mv::testing::OwnUserFolders& folders) {
  app::ShellSettings s;
  s.identifier = folders.identifier();
  platform::WindowDefinition d;
  d.label = "main";
  s.windows.push_back(d);
  auto process = std::make_unique<state::ProcessControl>();
  auto* process_ptr = process.get();
  app::AppBuilder b("k", "");
  b.plugin(std::make_unique<state::WindowStateStore>());
  b.plugin(std::move(process));
  Run run;
  // run and process_ptr are captured by reference; both outlive build and run_until_exit, which is
  // where the setup and the posted task execute.
  b.setup([&](app::ShellApp& app) -> Result<void> {
    auto w = app.create_window(app.settings().windows[0]);
    if (!w) return std::unexpected(w.error());
    // Posting defers the call until the event loop is running, so a restart or exit has a live
    // loop to end. command and payload are copied because the task runs later.
    app.backend().post([&, command, payload] {
      app::Invocation inv{app,
                          app::BridgeCall{},
                          "process",
                          command,
                          "main",
                          "main",
                          nullptr,
                          app::CallResponder([&](app::BridgeResult r) { run.answers.push_back(std::move(r)); }),
                          {}};
      inv.call.payload = payload;
      EXPECT_TRUE(process_ptr->handle(inv));
      // An accepted exit or restart ends the loop itself; a refused one leaves it running, so it
      // is ended here with -1 to keep run_until_exit from waiting forever.
      if (!run.answers.empty() && !run.answers.back().is_ok()) (void)app.request_exit(-1);
    });
    return {};
  });
  auto app = b.build(std::move(s), std::make_unique<platform::headless::HeadlessBackend>());
  EXPECT_TRUE(app.has_value());
  run.code = (*app)->run_until_exit();
  run.restart_pending = (*app)->restart_pending();
  return run;
}

// The window-state file shows that the exit event reached the store before the loop returned its
// code.
TEST(ProcessControl, RestartAnswersNullThenEndsTheLoopWithItsCodeAfterSaving) {
  mv::testing::OwnUserFolders folders("test.process");
  auto run = run_command("restart", nlohmann::json::object(), folders);
  ASSERT_EQ(run.answers.size(), 1u);
  EXPECT_EQ(run.answers[0].json, "null");
  EXPECT_EQ(run.code, 2147483647);
  EXPECT_TRUE(run.restart_pending);
  EXPECT_TRUE(fs::exists(folders.roaming_app() / ".window-state.json"));
}

TEST(ProcessControl, ExitNeedsAnIntegerCode) {
  mv::testing::OwnUserFolders folders("test.process");
  auto ok = run_command("exit", {{"code", 7}}, folders);
  EXPECT_EQ(ok.code, 7);
  EXPECT_FALSE(ok.restart_pending);

  // The same folders are reused. The string for code is refused, so the loop ends through the -1
  // path in run_command.
  auto bad = run_command("exit", {{"code", "seven"}}, folders);
  ASSERT_EQ(bad.answers.size(), 1u);
  EXPECT_EQ(bad.answers[0].json,
            "\"invalid args `code` for command `exit`: invalid type: string \\\"seven\\\", "
            "expected i32\"");
}

}  // namespace
