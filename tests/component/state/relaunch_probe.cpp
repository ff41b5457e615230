// A shell in miniature for the relaunch tests: the process plugin, the window-state store
// and the headless backend in a process of its own, so that a restart can really end it
// and start the next copy.
//
//   relaunch_probe RECORD_DIR MODE [ARGS...]
//
// The first copy writes RECORD_DIR/first.json and restarts the way MODE says:
//   loop        from a running event loop (the usual road)
//   stopped     after the loop has stopped, so the request to end it cannot be delivered
//   unrecorded  from a running loop, without recording the start-up path and arguments
// A copy started while first.json exists is the relaunched one: it writes second.json
// and ends. Each record holds the arguments after the program name and the working folder.
// Closing the application's resources writes released.json, noting whether the
// window-state file was already saved at that moment.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "platform/headless/headless.hpp"
#include "platform/system.hpp"
#include "state/process/process.hpp"
#include "state/window_state/window_state.hpp"

namespace fs = std::filesystem;
using namespace mv;

namespace {

const char* const kIdentifier = "test.relaunch";

void write_json(const fs::path& path, const nlohmann::json& value) {
  const fs::path temp = path.string() + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << value.dump();
  }
  fs::rename(temp, path);  // a reader never sees half a record
}

nlohmann::json record(int argc, char** argv) {
  return {{"args", std::vector<std::string>(argv + 1, argv + argc)},
          {"cwd", fs::current_path().string()}};
}

fs::path state_file() {
  return fs::path(*sys::environment_variable("XDG_CONFIG_HOME")) / kIdentifier /
         ".window-state.json";
}

class ReleaseMarker final : public app::Resource {
 public:
  explicit ReleaseMarker(fs::path out) : out_(std::move(out)) {}
  std::string_view kind() const override { return "marker"; }
  void close() override { write_json(out_, {{"state_saved", fs::exists(state_file())}}); }

 private:
  fs::path out_;
};

void restart(app::ShellApp& app, state::ProcessControl& process) {
  app::Invocation inv{app,       app::BridgeCall{},
                      "process", "restart",
                      "main",    "main",
                      nullptr,   app::CallResponder([](app::BridgeResult) {}),
                      {}};
  inv.call.payload = nlohmann::json::object();
  process.handle(inv);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  const fs::path dir = argv[1];
  const std::string mode = argv[2];
  if (fs::exists(dir / "first.json")) {
    write_json(dir / "second.json", record(argc, argv));
    return 0;
  }
  write_json(dir / "first.json", record(argc, argv));
  if (mode != "unrecorded") sys::record_startup(argc, argv);

  app::ShellSettings s;
  s.identifier = kIdentifier;
  platform::WindowDefinition d;
  d.label = "main";
  s.windows.push_back(d);
  auto process = std::make_unique<state::ProcessControl>();
  auto* process_ptr = process.get();
  app::AppBuilder b("k", "");
  b.plugin(std::make_unique<state::WindowStateStore>());
  b.plugin(std::move(process));
  if (mode != "stopped") {
    b.setup([process_ptr](app::ShellApp& app) -> Result<void> {
      auto w = app.create_window(app.settings().windows[0]);
      if (!w) return std::unexpected(w.error());
      app.backend().post([&app, process_ptr] { restart(app, *process_ptr); });
      return {};
    });
  }
  auto app = b.build(std::move(s), std::make_unique<platform::headless::HeadlessBackend>());
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().message.c_str());
    return 65;
  }
  (*app)->resources().add(std::make_shared<ReleaseMarker>(dir / "released.json"));
  if (mode == "stopped") {
    restart(**app, *process_ptr);  // the loop never ran, so the request cannot be delivered
  } else {
    (*app)->run();
  }
  return 66;  // a restart never comes back
}
