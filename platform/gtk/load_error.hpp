#pragma once
// The engine's load errors in the shell's terms (platform/webview.hpp).
#include <gio/gio.h>

#include <string>

#include "platform/webview.hpp"

namespace mv::platform::gtk {

// What kind of failure `error` is; null is Other.
LoadError load_error(const GError* error);

// Plain words for the certificate problems the engine reports with a TLS failure.
std::string tls_problems(GTlsCertificateFlags flags);

// The system's view of the network (GNetworkMonitor).
bool network_available();

}  // namespace mv::platform::gtk
