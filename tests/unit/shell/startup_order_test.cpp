// The shell's own plugins, registered as start-up registers them, on the headless backend.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/headless/headless.hpp"
#include "shell/main_window.hpp"
#include "shell/plugins.hpp"
#include "shell/settings.hpp"
#include "state/window_state/window_state.hpp"

namespace {

TEST(StartupOrder, WindowStateLoadsBeforeTheMainWindowExists) {
  // A private folder under the system temp directory serves as both config and data home, so
  // settings and the window-state store read and write there instead of the user's own folders;
  // the test removes it at the end.
  auto dir = std::filesystem::temp_directory_path() / "mv-startup-order";
  std::filesystem::create_directories(dir);
  // Set before build_shell_settings and build run, so both see them; the last argument 1
  // overwrites any value already in the environment.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", dir.c_str(), 1);

  auto settings = mv::shell::build_shell_settings();
  ASSERT_TRUE(settings.has_value()) << settings.error().message;

  mv::app::AppBuilder builder("0123456789abcdefghij", "");
  mv::shell::register_plugins(builder);
  bool loaded_before_window = false, window_created = false;
  // The callback only records results in flags captured by reference; they are checked after
  // run_until_exit returns, so the test needs setup to have run by then.
  builder.setup([&](mv::app::ShellApp& app) -> mv::Result<void> {
    // dynamic_cast gives null when the plugin is absent or of another type, which leaves
    // loaded_before_window false.
    auto* store = dynamic_cast<mv::state::WindowStateStore*>(app.plugin("window-state"));
    loaded_before_window = store && store->loaded() && app.window("main") == nullptr;
    auto r = mv::shell::setup_main_window(app);
    window_created = r.has_value() && app.window("main") != nullptr;
    (void)app.request_exit(0);
    return r;
  });
  auto app = builder.build(std::move(*settings),
                           std::make_unique<mv::platform::headless::HeadlessBackend>());
  ASSERT_TRUE(app.has_value()) << app.error().message;

  // Exactly these four, in this order: no other plugin is registered by start-up.
  std::vector<std::string> order;
  for (const auto& p : (*app)->plugins()) order.emplace_back(p->name());
  EXPECT_EQ(order, (std::vector<std::string>{"opener", "window-state", "process", "updater"}));

  // 0 is the code handed to request_exit in setup.
  EXPECT_EQ((*app)->run_until_exit(), 0);
  EXPECT_TRUE(loaded_before_window);
  EXPECT_TRUE(window_created);
  std::filesystem::remove_all(dir);
}

}  // namespace
