// Runs the assembled page scripts in Node against a stand-in window, to check their
// pure parts: globals, the transport over both routes, the payload encoder, callbacks,
// the event emitter and the drag-region walk. The real engine runs them end to end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "bridge/events.hpp"
#include "bridge/scripts.hpp"

namespace mv::bridge {
namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = pclose(p);
  out += "\n[exit " + std::to_string(WEXITSTATUS(status)) + "]";
  return out;
}

TEST(PageScripts, BehaveInAScriptEngine) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  const std::string key = "abcdefghij0123456789";
  auto wrap = [](const std::string& s) { return "(function () { " + s + " })();"; };
  nlohmann::json doc;
  doc["key"] = key;
  doc["scripts"] = {message_route_script("linux"),
                    bootstrap_script(),
                    init_script(key, "linux"),
                    metadata_script("main", "main"),
                    main_script(false, "brownfield", "linux", true),
                    wrap(path_script("linux")),
                    wrap(event_script()),
                    wrap(drag_region_script())};
  const ListenerTarget any{ListenerTarget::Kind::Any, ""};
  doc["listen"] = listen_script("game:tick", 5, any, 777);
  doc["emit"] = emit_script("game:tick", {{"x", 1}}, {5, 6});
  doc["emitNoPayload"] = emit_script("game:tick", nullptr, {5});
  doc["unlisten"] = unlisten_script("game:tick", 5);

  const auto dir =
      std::filesystem::temp_directory_path() / ("mv-page-scripts-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto input = dir / "scripts.json";
  std::ofstream(input) << doc.dump();
  const std::string out =
      run("node " + std::string(MV_PAGE_SCRIPT_DRIVER) + " " + input.string() + " 2>&1");
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(out.ends_with("all passed\n\n[exit 0]")) << out;
}

}  // namespace
}  // namespace mv::bridge
