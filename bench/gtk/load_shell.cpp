// The shell as it ships, plus one plugin the load benchmarks drive (load.py):
//   plugin:bench|echo    answers with its payload (JSON as JSON, bytes as bytes)
//   plugin:bench|blob    {size}: answers with `size` bytes of the stream pattern
//   plugin:bench|stream  {channel, size, chunk}: sends `size` bytes of the stream pattern
//                        through the channel in `chunk`-byte messages from a worker,
//                        then drops it; answers null when the last message is queued
// The three are granted to local pages of the main window only, so a remote frame is
// refused like any remote caller. The pattern: byte i of a stream is (i * 7 + 3) & 255.
//
// Standard input takes the diagnostic "store": the shell prints "store <entries>", the
// number of bodies in the payload store waiting for a fetch. Nothing page-reachable.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "bridge/channel.hpp"
#include "bridge/core.hpp"
#include "bridge/install.hpp"
#include "bridge/permissions.hpp"
#include "bridge/scripts.hpp"
#include "platform/system.hpp"
#include "shell/invoke_key.hpp"
#include "shell/main_window.hpp"
#include "shell/plugins.hpp"
#include "shell/settings.hpp"

namespace {

using mv::app::BridgeResult;

mv::platform::Bytes pattern(std::size_t offset, std::size_t size) {
  mv::platform::Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((offset + i) * 7 + 3);
  return out;
}

std::size_t size_arg(const nlohmann::json& payload, const char* key, std::size_t max) {
  if (!payload.is_object() || !payload.contains(key) || !payload[key].is_number_unsigned())
    return 0;
  return std::min<std::size_t>(payload[key].get<std::uint64_t>(), max);
}

class BenchPlugin final : public mv::app::Plugin {
 public:
  std::string_view name() const override { return "bench"; }

  bool handle(mv::app::Invocation& inv) override {
    auto& payload = inv.call.payload;
    if (inv.command == "echo") {
      if (auto* bytes = std::get_if<mv::platform::Bytes>(&payload)) {
        inv.respond(BridgeResult::ok_bytes(std::move(*bytes)));
      } else {
        inv.respond(BridgeResult::ok_json_text(std::get<nlohmann::json>(payload).dump()));
      }
      return true;
    }
    const nlohmann::json* args = std::get_if<nlohmann::json>(&payload);
    static const nlohmann::json none;
    const nlohmann::json& a = args ? *args : none;
    constexpr std::size_t kMax = std::size_t{1} << 30;
    if (inv.command == "blob") {
      inv.respond(BridgeResult::ok_bytes(pattern(0, size_arg(a, "size", kMax))));
      return true;
    }
    if (inv.command == "stream") {
      auto channel = mv::bridge::channel_arg(inv, "channel");
      if (!channel) {
        inv.respond(BridgeResult::err_message(channel.error().message));
        return true;
      }
      const std::size_t size = size_arg(a, "size", kMax);
      const std::size_t chunk = std::max<std::size_t>(1, size_arg(a, "chunk", kMax));
      inv.app.workers().submit(
          [channel = std::move(*channel), size, chunk, respond = inv.respond]() mutable {
            for (std::size_t at = 0; at < size; at += chunk) {
              channel->send(pattern(at, std::min(chunk, size - at)));
            }
            channel.reset();  // the end message
            respond(BridgeResult::ok(nullptr));
          });
      return true;
    }
    return false;
  }
};

// The shipped table plus the bench commands for local pages of the main window.
const mv::bridge::PagePermissionTable& bench_table() {
  static const mv::bridge::PagePermissionTable table = [] {
    mv::bridge::PagePermissionTable t = mv::bridge::shipped_permission_table();
    mv::bridge::PermissionGrant local;
    local.local = true;
    local.windows = {"main"};
    for (const char* c : {"echo", "blob", "stream"}) {
      t.allowed[std::string("plugin:bench|") + c].push_back(local);
    }
    return t;
  }();
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  mv::sys::record_startup(argc, argv);
  auto key = mv::shell::make_invoke_key();
  if (!key) {
    std::fprintf(stderr, "no invoke key: %s\n", key.error().message.c_str());
    return 1;
  }
  mv::app::AppBuilder builder(*key, mv::bridge::init_script(*key, mv::sys::os_name()));
  mv::shell::register_plugins(builder);
  builder.plugin(std::make_unique<BenchPlugin>());
  builder.setup(mv::shell::setup_main_window);
  auto settings = mv::shell::build_shell_settings();
  if (!settings) {
    std::fprintf(stderr, "settings: %s\n", settings.error().message.c_str());
    return 1;
  }
  settings->permissions = &bench_table();
  mv::bridge::install(builder);
  auto app = builder.build(std::move(*settings), mv::platform::make_desktop_backend());
  if (!app) {
    std::fprintf(stderr, "error while running the bench shell: %s\n", app.error().message.c_str());
    return 1;
  }
  auto store = mv::bridge::payload_store(**app);
  std::thread([store] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "store") {
        std::printf("store %zu\n", store ? store->size() : std::size_t{0});
        std::fflush(stdout);
      }
    }
  }).detach();
  (*app)->run();
}
