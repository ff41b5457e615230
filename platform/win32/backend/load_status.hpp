#pragma once
// Why a top-level navigation failed, in the portable kinds of platform/webview.hpp, and
// whether the system sees a network (for the shell's error page and its retries).
#include <functional>
#include <memory>

#include "platform/webview.hpp"
#include "platform/win32/backend/sdk.hpp"

namespace mv::platform::win32 {

// The runtime's failure status of a navigation as a portable kind.
LoadError load_error(COREWEBVIEW2_WEB_ERROR_STATUS status);

// True when the system reports a connection to the internet (or cannot tell). UI thread.
bool network_available();

// Calls `changed` on the UI thread whenever the system's view of the network changes,
// until the returned object goes. Null when the system offers no such reports.
std::shared_ptr<void> watch_network(std::function<void(bool available)> changed);

}  // namespace mv::platform::win32
