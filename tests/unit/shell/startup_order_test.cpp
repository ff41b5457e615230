// The shell's own plugins, assembled as start-up does, on the headless backend.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/headless/headless.hpp"
#include "shell/main_window.hpp"
#include "shell/settings.hpp"
#include "update/plugin/updater_plugin.hpp"
#include "state/opener/opener.hpp"
#include "state/process/process.hpp"
#include "state/window_state/window_state.hpp"

namespace {

TEST(StartupOrder, WindowStateLoadsBeforeTheMainWindowExists) {
  auto dir = std::filesystem::temp_directory_path() / "mv-startup-order";
  std::filesystem::create_directories(dir);
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", dir.c_str(), 1);

  auto settings = mv::build_shell_settings();
  ASSERT_TRUE(settings.has_value()) << settings.error().message;

  mv::AppBuilder builder("0123456789abcdefghij", "");
  builder.plugin(std::make_unique<mv::ExternalOpener>());
  auto store = std::make_unique<mv::WindowStateStore>();
  auto* store_ptr = store.get();
  builder.plugin(std::move(store));
  builder.plugin(std::make_unique<mv::ProcessControl>());
  builder.plugin(std::make_unique<mv::UpdaterPlugin>());
  bool loaded_before_window = false;
  builder.setup([&](mv::ShellApp& app) -> mv::Result<void> {
    loaded_before_window = store_ptr->loaded() && app.window("main") == nullptr;
    auto r = mv::setup_main_window(app);
    (void)app.request_exit(0);
    return r;
  });
  auto app = builder.build(std::move(*settings), std::make_unique<mv::headless::HeadlessBackend>());
  ASSERT_TRUE(app.has_value()) << app.error().message;

  std::vector<std::string> order;
  for (const auto& p : (*app)->plugins()) order.emplace_back(p->name());
  std::vector<std::string> tail(order.end() - 4, order.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"opener", "window-state", "process", "updater"}));

  EXPECT_EQ((*app)->run_until_exit(), 0);
  EXPECT_TRUE(loaded_before_window);
  std::filesystem::remove_all(dir);
}

}  // namespace
