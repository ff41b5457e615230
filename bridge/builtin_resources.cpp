// The "resources" group: closing an object a page holds by id.
#include "app/app.hpp"
#include "app/args.hpp"
#include "bridge/builtins.hpp"

namespace mv::bridge {

namespace {

class ResourcesGroup final : public app::Plugin {
 public:
  std::string_view name() const override { return "resources"; }

  bool handle(app::Invocation& inv) override {
    if (!listed(kResourcesCommands, inv.command)) return false;
    auto rid = app::args::required<std::uint32_t>(inv, "rid");
    if (!rid) {
      inv.respond(app::BridgeResult::err_message(rid.error().message));
      return true;
    }
    // The web view's table first, then its window's, then the shell-wide one.
    auto close_in = [&](const std::shared_ptr<app::ResourceTable>& table) {
      return table && table->close(*rid);
    };
    const bool closed = close_in(inv.app.webview_resources(inv.webview_label)) ||
                        close_in(inv.app.window_resources(inv.window_label)) ||
                        inv.app.resources().close(*rid);
    if (closed)
      inv.respond(app::BridgeResult::ok(nullptr));
    else
      inv.respond(app::BridgeResult::err_message(app::ResourceTable::invalid_id(*rid).message));
    return true;
  }
};

}  // namespace

std::unique_ptr<app::Plugin> make_resources_group() { return std::make_unique<ResourcesGroup>(); }

}  // namespace mv::bridge