// The "app" group: what the shell says about itself.
#include "app/app.hpp"
#include "bridge/builtins.hpp"

#ifndef MV_PLATFORM_VERSION
// Used when the build defines no platform version; "kestrin_version" reports it.
#define MV_PLATFORM_VERSION "0.0.0"
#endif

namespace mv::bridge {

namespace {

class AppGroup final : public app::Plugin {
 public:
  std::string_view name() const override { return "app"; }

  bool handle(app::Invocation& inv) override {
    const auto& s = inv.app.settings();
    const std::string& c = inv.command;
    // Commands outside kAppCommands are left to other plugins by returning false, as are listed
    // commands with no branch below.
    if (!listed(kAppCommands, c)) return false;
    if (c == "name") {
      inv.respond(app::BridgeResult::ok(s.product_name));
    } else if (c == "version") {
      inv.respond(app::BridgeResult::ok(s.version));
    } else if (c == "identifier") {
      inv.respond(app::BridgeResult::ok(s.identifier));
    } else if (c == "kestrin_version") {
      inv.respond(app::BridgeResult::ok(MV_PLATFORM_VERSION));
    } else if (c == "bundle_type") {
      // The running copy does not know which package format installed it.
      inv.respond(app::BridgeResult::ok(nullptr));
    } else if (c == "supports_multiple_windows") {
      inv.respond(app::BridgeResult::ok(true));
    } else if (c == "register_listener" || c == "remove_listener") {
      // Listener commands are answered with an error instead of being left unanswered.
      inv.respond(
          app::BridgeResult::err_message("app " + c + " is not supported on this platform"));
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<app::Plugin> make_app_group() { return std::make_unique<AppGroup>(); }

}  // namespace mv::bridge
