#pragma once
#include "app/app.hpp"

namespace mv::shell {

// Registers the shell's four plugins in their start-up order: external opener,
// window-state store, process control, updater. The order is the order in which they
// read their settings sections, so the window-state store has loaded its file before
// the setup hook creates the main window.
void register_plugins(app::AppBuilder& builder);

}  // namespace mv::shell