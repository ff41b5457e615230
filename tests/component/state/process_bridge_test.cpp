// The page's restart command end to end on the headless backend: a raw "ipc" request
// with the invoke key, through the bridge and the shipped permission table, to the
// process plugin and the event loop's exit.
#include <chrono>
#include <future>

#include "state/process/process.hpp"
#include "tests/component/bridge/fixture.hpp"

namespace mv::bridge::test {
namespace {

class ProcessThroughTheBridge : public BridgeTest {
 protected:
  struct Outcome {
    std::string kind, body;  // Kestrin-Response header and body of the answer
    int exit_code = -1;
    bool restart_pending = false;
  };

  // Runs the loop; once it is running the main window's page sends the restart call
  // from `origin`. A refused call leaves the loop running, so it is then ended with 0.
  Outcome restart_from(const std::string& origin) {
    settings_.windows = {window_def("main")};
    settings_.windows[0].create = false;
    settings_.permissions = &shipped_permission_table();
    app::AppBuilder builder(kKey, init_script(kKey, "linux"));
    install(builder);
    builder.plugin(std::make_unique<state::ProcessControl>());
    Outcome out;
    std::future<platform::SchemeResponse> answer;
    builder.setup([&](app::ShellApp& app) -> Result<void> {
      auto w = app.create_window(*app.settings().find_window("main"));
      if (!w) return std::unexpected(w.error());
      answer =
          backend_->web_view("main")->request("ipc", post("plugin:process|restart", "{}", origin));
      // The call is handled on this thread; the loop is still running only if it was refused.
      if (app.backend().running()) (void)app.request_exit(0);
      return {};
    });
    auto backend = std::make_unique<platform::headless::HeadlessBackend>();
    backend_ = backend.get();
    auto app = builder.build(settings_, std::move(backend));
    EXPECT_TRUE(app) << app.error().message;
    if (!app) return out;
    app_ = std::move(*app);
    out.exit_code = app_->run_until_exit();
    out.restart_pending = app_->restart_pending();
    EXPECT_TRUE(answer.valid());
    if (answer.valid() && answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      auto r = answer.get();
      EXPECT_EQ(r.status, 200) << body(r);
      out.kind = header(r, "Kestrin-Response");
      out.body = body(r);
    }
    return out;
  }
};

TEST_F(ProcessThroughTheBridge, ALocalPageRestartsTheShell) {
  auto out = restart_from(kLocal);
  EXPECT_EQ(out.kind, "ok");
  EXPECT_EQ(out.body, "null");
  EXPECT_EQ(out.exit_code, 2147483647);
  EXPECT_TRUE(out.restart_pending);
}

TEST_F(ProcessThroughTheBridge, TheGamePageIsRefused) {
  auto out = restart_from(kGame);
  EXPECT_EQ(out.kind, "error");
  EXPECT_EQ(out.body, "\"Command plugin:process|restart not allowed by ACL\"");
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_FALSE(out.restart_pending);
}

}  // namespace
}  // namespace mv::bridge::test
