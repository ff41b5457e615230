/*
 * Registers the bridge's built-in command groups and its web view host on an AppBuilder. A single
 * Core, stamped with the system name, is shared by the channel, event and webview groups and by
 * BridgeHost. The one-argument overload uses the running system's name.
 */
#include "bridge/install.hpp"

#include "bridge/builtins.hpp"
#include "bridge/host.hpp"
#include "platform/system.hpp"

namespace mv::bridge {

void install(app::AppBuilder& builder) { install(builder, sys::os_name()); }

void install(app::AppBuilder& builder, std::string_view os_name) {
  auto core = std::make_shared<Core>();
  core->os_name = std::string(os_name);
  builder.builtin(make_channel_group(core));
  builder.builtin(make_app_group());
  builder.builtin(make_event_group(core));
  builder.builtin(make_resources_group());
  builder.builtin(make_window_group());
  builder.builtin(make_webview_group(core));
  // Each name in kUnimplementedGroups gets a placeholder group of that name.
  for (std::string_view name : kUnimplementedGroups)
    builder.builtin(make_unimplemented_group(std::string(name)));
  builder.web_view_host(std::make_unique<BridgeHost>(core));
}

}  // namespace mv::bridge
