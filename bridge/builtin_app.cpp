// The "app" group: what the shell says about itself.
#include "bridge/builtins.hpp"
#include "app/app.hpp"

#ifndef MV_PLATFORM_VERSION
#define MV_PLATFORM_VERSION "0.0.0"
#endif

namespace mv::bridge {

namespace {

class AppGroup final : public Plugin {
 public:
  std::string_view name() const override { return "app"; }

  bool handle(Invocation& inv) override {
    const auto& s = inv.app.settings();
    const std::string& c = inv.command;
    if (c == "name") {
      inv.respond(BridgeResult::ok(s.product_name));
    } else if (c == "version") {
      inv.respond(BridgeResult::ok(s.version));
    } else if (c == "identifier") {
      inv.respond(BridgeResult::ok(s.identifier));
    } else if (c == "kestrin_version") {
      inv.respond(BridgeResult::ok(MV_PLATFORM_VERSION));
    } else if (c == "bundle_type") {
      // The running copy does not know which package format installed it.
      inv.respond(BridgeResult::ok(nullptr));
    } else if (c == "supports_multiple_windows") {
      inv.respond(BridgeResult::ok(true));
    } else if (c == "register_listener" || c == "remove_listener") {
      inv.respond(BridgeResult::err_message("app " + c + " is not supported on this platform"));
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_app_group() { return std::make_unique<AppGroup>(); }

}  // namespace mv::bridge
