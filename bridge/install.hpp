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
// The same for pages of another system than the running one: the scripts, local origins
// and scheme forms of `os_name` (tests drive the Windows forms in a browser this way).
void install(app::AppBuilder& builder, std::string_view os_name);

}  // namespace mv::bridge