#pragma once
// Where start-up meets the page bridge.
#include <string>

#include "platform/app.hpp"

namespace mv {

// The bridge initialisation script for this process: the transport with the
// operating-system name, the channel-fetch command and the `InvokeKey` filled in.
std::string make_bridge_init_script(const std::string& invoke_key);

// Registers the built-in command groups and the web view host with the builder.
void install_bridge(AppBuilder& builder);

}  // namespace mv
