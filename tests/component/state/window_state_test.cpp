// The window-state store on the headless backend: load, restore at creation, tracking,
// save at exit and the three commands.
#include "state/window_state/window_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "platform/headless/headless.hpp"
#include "platform/system.hpp"
#include "tests/component/user_folders.hpp"

namespace fs = std::filesystem;
using namespace mv;

namespace {

class WindowStateTest : public ::testing::Test {
 protected:
  void SetUp() override { folders_.emplace("test.marrowvale"); }
  void TearDown() override { folders_.reset(); }

  fs::path file() const { return folders_->roaming_app() / ".window-state.json"; }
  void write_file(const std::string& text) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::string read_file() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Builds the app with the store and the "main" window of `def`, as start-up does.
  void start(platform::WindowDefinition def = main_definition()) {
    app::ShellSettings s;
    s.identifier = folders_->identifier();
    s.windows.push_back(def);
    auto backend = std::make_unique<platform::headless::HeadlessBackend>();
    backend_ = backend.get();
    // Answers to moves, resizes and maximizing come late and coalesced, as from a real
    // window manager: a restore must not take them for the user's placement.
    backend_->set_late_window_manager(true);
    backend_->set_monitors(
        {{"left", {0, 0}, {1920, 1080}, 1.0}, {"right", {1920, 0}, {1920, 1080}, 1.0}});
    auto store = std::make_unique<state::WindowStateStore>();
    store_ = store.get();
    app::AppBuilder b("k", "");
    b.plugin(std::move(store));
    auto app = b.build(std::move(s), std::move(backend));
    ASSERT_TRUE(app.has_value());
    app_ = std::move(*app);
    auto w = app_->create_window(app_->settings().windows[0]);
    ASSERT_TRUE(w.has_value());
    window_ = backend_->window("main");
    backend_->run_pending();
  }

  static platform::WindowDefinition main_definition() {
    platform::WindowDefinition d;
    d.label = "main";
    d.width = 1280;
    d.height = 760;
    d.min_width = 960;
    d.min_height = 560;
    d.center = true;
    d.maximized = true;
    return d;
  }

  // Runs a command and waits for its answer.
  app::BridgeResult call(const std::string& command, nlohmann::json payload) {
    std::promise<app::BridgeResult> p;
    auto f = p.get_future();
    app::Invocation inv{
        *app_,
        app::BridgeCall{},
        "window-state",
        command,
        "main",
        "main",
        nullptr,
        app::CallResponder([&p](app::BridgeResult r) { p.set_value(std::move(r)); }),
        {}};
    inv.call.payload = std::move(payload);
    EXPECT_TRUE(store_->handle(inv));
    return f.get();
  }

  void exit_app() {
    for (auto& p : app_->plugins()) p->on_exit(*app_, 0);
  }

  std::optional<mv::testing::OwnUserFolders> folders_;
  platform::headless::HeadlessBackend* backend_ = nullptr;
  state::WindowStateStore* store_ = nullptr;
  std::unique_ptr<app::ShellApp> app_;
  std::shared_ptr<platform::headless::HeadlessWindow> window_;
};

const char* kSavedMain = R"({"main": {"width": 960, "height": 640, "x": 120, "y": 80, "prev_x": 0,
  "prev_y": 0, "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})";

TEST_F(WindowStateTest, FirstRunRemembersTheWindowAndWritesTheFileAtExit) {
  start();
  auto st = window_->state();
  EXPECT_TRUE(st.maximized);
  EXPECT_TRUE(st.visible);
  EXPECT_TRUE(st.focused);
  exit_app();
  // First seen before the window manager maximized it: the definition's size, centred.
  // Maximizing then moved it to the monitor's corner, recorded as a move; maximized at
  // exit, the size stays the un-maximized one.
  EXPECT_EQ(
      read_file(),
      "{\n  \"main\": {\n    \"width\": 1280,\n    \"height\": 760,\n    \"x\": 0,\n    \"y\": "
      "0,\n"
      "    \"prev_x\": 320,\n    \"prev_y\": 160,\n    \"maximized\": true,\n    \"visible\": "
      "true,\n"
      "    \"decorated\": true,\n    \"fullscreen\": false\n  }\n}");
}

TEST_F(WindowStateTest, SavedPlacementComesBackUnmaximized) {
  write_file(kSavedMain);
  start();
  auto st = window_->state();
  EXPECT_FALSE(st.maximized);
  EXPECT_EQ(st.inner, (platform::PhysicalSize{960, 640}));
  EXPECT_EQ(st.outer, (platform::PhysicalPosition{120, 80}));
  // The restore's own moves and resizes, answered after it returned, do not count as the
  // user's: the saved record, `prev_x`/`prev_y` included, is written back unchanged.
  exit_app();
  EXPECT_EQ(state::parse_placement_table(read_file()).value().at("main"),
            state::parse_placement_table(kSavedMain).value().at("main"));

  // Afterwards the user's moves are tracked again.
  window_->user_move({300, 200});
  backend_->run_pending();
  EXPECT_EQ(store_->table().at("main").x, 300);
  EXPECT_EQ(store_->table().at("main").prev_x, 120);
}

TEST_F(WindowStateTest, MonitorRuleDecidesWhetherThePositionIsApplied) {
  struct Case {
    int x, y;
    bool applied;
  } cases[] = {
      {5000, 5000, false},  // on no monitor: keep where the window layer put it
      {-900, -600, true},   // only the bottom-right corner is on a monitor
      {2000, 100, true},    // on the second monitor
  };
  for (const auto& c : cases) {
    write_file("{\"main\": [960, 640, " + std::to_string(c.x) + ", " + std::to_string(c.y) +
               ", 0, 0, false, true, true, false]}");
    start();
    auto st = window_->state();
    EXPECT_EQ(st.inner, (platform::PhysicalSize{960, 640})) << c.x;  // the size applies either way
    EXPECT_EQ(st.outer == (platform::PhysicalPosition{c.x, c.y}), c.applied) << c.x;
    app_.reset();
  }
}

TEST_F(WindowStateTest, ClosedWhileMaximizedComesBackAtThePreviousPositionThenMaximized) {
  write_file(kSavedMain);
  start();
  window_->user_move({120, 80});
  backend_->run_pending();
  ASSERT_TRUE(window_->maximize().has_value());  // moves to the monitor corner
  backend_->run_pending();
  window_->inject({platform::WindowEvent::Kind::CloseRequested});
  backend_->run_pending();
  exit_app();
  auto saved = state::parse_placement_table(read_file());
  ASSERT_TRUE(saved.has_value());
  auto p = saved->at("main");
  EXPECT_TRUE(p.maximized);
  EXPECT_EQ(p.prev_x, 120);
  EXPECT_EQ(p.prev_y, 80);
  EXPECT_EQ(p.width, 960u);
  EXPECT_EQ(p.height, 640u);

  // Twice: the window manager's late answers to each restore leave the record alone.
  for (int run = 0; run < 2; ++run) {
    app_.reset();
    start();
    auto ops = window_->operations();
    auto pos = std::find(ops.begin(), ops.end(), "set_position 120,80");
    auto max = std::find(ops.begin(), ops.end(), "maximize");
    EXPECT_TRUE(pos != ops.end() && max != ops.end() && pos < max);
    auto st = window_->state();
    EXPECT_TRUE(st.maximized);
    EXPECT_EQ(st.normal_position, (platform::PhysicalPosition{120, 80}));
    EXPECT_EQ(st.normal_size, (platform::PhysicalSize{960, 640}));
    exit_app();
    EXPECT_EQ(state::parse_placement_table(read_file()).value().at("main"), p) << run;
  }
}

TEST_F(WindowStateTest, MalformedFilesAreIgnoredWhole) {
  const std::string bad[] = {
      R"({"main": {"width": 960, "height": 640, "x": 1, "y": 2, "prev_x": 0, "maximized": false,
          "visible": true, "decorated": true, "fullscreen": false}})",  // prev_y missing
      std::string(kSavedMain) + " x",                                   // text after the object
      R"({"main": {"width": 960, "width": 961, "height": 640, "x": 1, "y": 2, "prev_x": 0, "prev_y": 0,
          "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",  // repeated
                                                                                            // key
      R"({"main": [-1, 640, 1, 2, 0, 0, false, true, true, false]})",  // width not u32
      R"({"main": [960, 640, 1, 2, 0, 0, false, true, true]})",        // nine values
      R"([])",
  };
  for (const auto& text : bad) {
    EXPECT_FALSE(state::parse_placement_table(text).has_value()) << text;
    write_file(text);
    start();
    EXPECT_TRUE(window_->state().maximized) << text;  // nothing restored
    app_.reset();
  }
}

TEST_F(WindowStateTest, DefaultEntryCountsAsNoneAndUnknownLabelsSurvive) {
  write_file(R"({"main": [0, 0, 0, 0, 0, 0, false, true, true, false],
                 "gone": [10, 20, 30, 40, 50, 60, true, false, false, true]})");
  start();
  EXPECT_TRUE(window_->state().maximized);
  exit_app();
  auto saved = state::parse_placement_table(read_file()).value();
  EXPECT_EQ(saved.at("gone"),
            (state::WindowPlacement{10, 20, 30, 40, 50, 60, true, false, false, true}));
  EXPECT_EQ(saved.at("main").width, 1280u);
}

TEST_F(WindowStateTest, Commands) {
  start();
  EXPECT_EQ(call("filename", {}).json, "\".window-state.json\"");

  auto r = call("save_window_state", {{"flags", 64}});
  EXPECT_EQ(r.json, "\"Invalid state flags bits: 64\"");
  EXPECT_FALSE(fs::exists(file()));

  r = call("restore_state", {{"label", "nowhere"}, {"flags", 100}});
  EXPECT_EQ(r.json, "\"Invalid state flags bits: 100\"");
  r = call("restore_state", {{"label", "nowhere"}});
  EXPECT_EQ(r.json, "\"Couldn't find window with label: nowhere\"");
  r = call("restore_state", {{"flags", 1}});
  EXPECT_EQ(r.json,
            "\"invalid args `label` for command `restore_state`: command restore_state missing "
            "required key label\"");

  // flags 0: nothing is refreshed, but the file is still written.
  window_->user_resize({1000, 700});  // while maximized: not tracked
  backend_->run_pending();
  r = call("save_window_state", {{"flags", 0}});
  EXPECT_TRUE(r.is_ok()) << r.json;
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_EQ(state::parse_placement_table(read_file()).value().at("main").width, 1280u);
}

TEST_F(WindowStateTest, ConcurrentSavesAllSucceedAndTheFileIsAlwaysWhole) {
  start();
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, unreadable{0};
  std::thread reader([&] {
    while (!stop) {
      std::ifstream in(file(), std::ios::binary);
      if (!in) continue;  // before the first save
      std::stringstream ss;
      ss << in.rdbuf();
      ++reads;
      if (!state::parse_placement_table(ss.str())) ++unreadable;
      // Windows replaces no file while it is open, and a save waits only a moment for a
      // reader to let go: a reader there must not hold the file without a pause.
      if (std::string(sys::os_name()) == "windows") {
        in.close();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  });
  for (int round = 0; round < 25; ++round) {
    std::vector<std::promise<app::BridgeResult>> answers(4);
    for (auto& answer : answers) {
      app::Invocation inv{
          *app_,
          app::BridgeCall{},
          "window-state",
          "save_window_state",
          "main",
          "main",
          nullptr,
          app::CallResponder([&answer](app::BridgeResult r) { answer.set_value(std::move(r)); }),
          {}};
      inv.call.payload = nlohmann::json::object();
      ASSERT_TRUE(store_->handle(inv));
    }
    exit_app();  // the exit save, on this thread, while the workers save
    for (auto& answer : answers) {
      auto r = answer.get_future().get();
      EXPECT_TRUE(r.is_ok()) << r.json;
    }
  }
  stop = true;
  reader.join();
  EXPECT_GT(reads, 0);
  EXPECT_EQ(unreadable, 0);
  // No temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(file().parent_path()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{".window-state.json"});
}

TEST(PlacementFile, EmptyTableIsTwoCharacters) {
  EXPECT_EQ(state::serialize_placement_table({}), "{}");
}

}  // namespace
