// The window-state file lands in the user's roaming application-data folder (the known
// folder) under the application's identifier.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "platform/headless/headless.hpp"
#include "platform/system.hpp"
#include "state/window_state/window_state.hpp"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;

TEST(WindowStateFile, IsWrittenUnderTheIdentifierInRoamingApplicationData) {
  // An identifier of the test's own, so that no player's file is touched.
  const std::string identifier =
      "com.marrowvalegame.desktop-test-" + std::to_string(GetCurrentProcessId());
  // The real roaming folder is used, so the test checks the location the store resolves, not a
  // substitute.
  auto roaming = sys::roaming_data_dir();
  ASSERT_TRUE(roaming) << roaming.error().message;
  const fs::path folder = *roaming / identifier;
  // Clears any leftover folder so the existence check below can only pass if this run wrote the
  // file.
  fs::remove_all(folder);

  app::ShellSettings s;
  s.identifier = identifier;
  platform::WindowDefinition main;
  main.label = "main";
  main.width = 1280;
  main.height = 760;
  s.windows.push_back(main);
  auto backend = std::make_unique<platform::headless::HeadlessBackend>();
  // The raw pointer is kept before ownership moves into the app, so the backend's queued work can
  // still be run.
  auto* headless = backend.get();
  app::AppBuilder b("k", "");
  b.plugin(std::make_unique<state::WindowStateStore>());
  auto app = b.build(std::move(s), std::move(backend));
  ASSERT_TRUE(app.has_value());
  ASSERT_TRUE((*app)->create_window((*app)->settings().windows[0]).has_value());
  // Runs the work the backend queued, so the window creation completes before exit.
  headless->run_pending();
  // Calls each plugin's exit hook with code 0; the state file is checked only after this.
  for (auto& p : (*app)->plugins()) p->on_exit(**app, 0);

  const fs::path file = folder / ".window-state.json";
  ASSERT_TRUE(fs::exists(file)) << file.string();
  std::ifstream in(file, std::ios::binary);
  const auto saved = nlohmann::json::parse(in);
  EXPECT_TRUE(saved.contains("main")) << saved.dump();
  EXPECT_EQ(saved["main"]["width"], 1280);
  // The stream is closed before deletion, because an open handle keeps Windows from removing the
  // file.
  in.close();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace mv::testing
