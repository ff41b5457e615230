#pragma once
// Wires the bridge into the application: the built-in command groups and the web view
// host.
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace mv::bridge {

// Registers the built-in groups (channel fetch, app, event, resources, window, webview,
// and the unimplemented image, menu, path and tray) and sets the web view host.
void install(app::AppBuilder& builder);

}  // namespace mv::bridge