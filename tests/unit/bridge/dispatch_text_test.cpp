// Answers that repeat what a page sent: a command name that is not valid UTF-8 gets the
// usual refusal, with U+FFFD for each bad byte, from every step of the dispatch.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "bridge/core.hpp"
#include "bridge/install.hpp"
#include "bridge/permissions.hpp"
#include "bridge/scripts.hpp"
#include "platform/headless/headless.hpp"
#include "tests/component/user_folders.hpp"

namespace mv::bridge {
namespace {

const std::string kKey = "abcdefghij0123456789";

class DispatchText : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_.emplace("com.marrowvalegame.desktop");
    table_ = shipped_permission_table();
    // Grants a table could only hold by mistake, so that the later steps are reached.
    for (const char* key : {"plugin:gh\xffost|x", "plugin:window|\xff", "plugin:path|\xfe"})
      table_.allowed[key] = {PermissionGrant{true, "", {"main"}, {}, std::nullopt}};
    settings_.product_name = "Marrowvale Online";
    settings_.version = "0.1.0";
    settings_.identifier = folders_->identifier();
    settings_.frontend_dist = "../shell-dist";
    platform::WindowDefinition d;
    d.label = "main";
    d.url = "kestrin://localhost/index.html";
    d.use_https_scheme = true;
    settings_.windows = {d};
    settings_.permissions = &table_;

    app::AppBuilder builder(kKey, init_script(kKey, "linux"));
    install(builder, "linux");
    auto backend = std::make_unique<platform::headless::HeadlessBackend>();
    backend_ = backend.get();
    auto app = builder.build(settings_, std::move(backend));
    ASSERT_TRUE(app) << app.error().message;
    app_ = std::move(*app);
    ASSERT_TRUE(app_->create_window(*settings_.find_window("main")));
    view_ = backend_->web_view("main");
    ASSERT_TRUE(view_);
  }
  void TearDown() override {
    view_.reset();
    app_.reset();
    folders_.reset();
  }

  // The answer `process` gives a call of `command` from the shell's own page.
  std::optional<app::BridgeResult> answer(const std::string& command) {
    app::BridgeCall call;
    call.command = command;
    call.callback = 1;
    call.error = 2;
    call.call_url = *Url::parse("kestrin://localhost/index.html");
    call.invoke_key = kKey;
    std::optional<app::BridgeResult> got;
    process(*app_, app_->web_view("main"), std::move(call),
            app::CallResponder([&](app::BridgeResult r) { got = std::move(r); }));
    backend_->run_pending();
    return got;
  }

  std::optional<mv::testing::OwnUserFolders> folders_;
  PagePermissionTable table_;
  app::ShellSettings settings_;
  platform::headless::HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<app::ShellApp> app_;
  std::shared_ptr<platform::headless::HeadlessWebView> view_;
};

TEST_F(DispatchText, InvalidUtf8InTheCommandNameGetsTheUsualRefusal) {
  const std::pair<std::string, std::string> cases[] = {
      // Refused by the permission table.
      {"plugin:no\xffpe|x", "Command plugin:no\uFFFDpe|x not allowed by ACL"},
      // Not a plugin command: this program defines none.
      {"he\xc3llo", "Command he\uFFFDllo not found"},
      // Granted, but no such plugin.
      {"plugin:gh\xffost|x", "plugin gh\uFFFDost not found"},
      // Granted, the group does not know the command.
      {"plugin:window|\xff", "Command \uFFFD not found"},
      // Granted, a group that answers every command with its own refusal.
      {"plugin:path|\xfe", "plugin:path|\uFFFD is not supported by this shell"},
  };
  for (const auto& [command, text] : cases) {
    const auto got = answer(command);
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(got->kind, app::BridgeResult::Kind::Err) << text;
    EXPECT_EQ(got->json, nlohmann::json(text).dump()) << text;
  }
}

TEST_F(DispatchText, SchemeRouteNamesABadByteTheSameWay) {
  // The path is percent-decoded; a byte that is no UTF-8 becomes U+FFFD there already.
  platform::SchemeRequest r;
  r.method = "POST";
  r.url = "ipc://localhost/plugin%3Ano%FFpe%7Cx";
  r.headers.add("Content-Type", "application/json");
  r.headers.add("Origin", "kestrin://localhost");
  r.headers.add("Kestrin-Callback", "1");
  r.headers.add("Kestrin-Error", "2");
  r.headers.add("Kestrin-Invoke-Key", kKey);
  const auto response = view_->request_sync("ipc", std::move(r));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(std::string(response.body.begin(), response.body.end()),
            nlohmann::json("Command plugin:no\uFFFDpe|x not allowed by ACL").dump());
}

}  // namespace
}  // namespace mv::bridge
