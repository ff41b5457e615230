/*
 * Sorts engine and GIO load errors into the shell's LoadError kinds, words TLS certificate flags
 * for the user, and asks GIO whether the network is up. Errors are sorted by domain first, and by
 * code only within the network and I/O domains.
 */
#include "platform/gtk/load_error.hpp"

#include <webkit2/webkit2.h>

namespace mv::platform::gtk {

LoadError load_error(const GError* error) {
  if (!error) return LoadError::Other;
  const GQuark domain = error->domain;
  // Loads the engine stopped on purpose (a newer navigation, a policy decision such as
  // a download or a link handed elsewhere) are no network failures.
  if (domain == webkit_policy_error_quark() || domain == webkit_plugin_error_quark() ||
      domain == webkit_download_error_quark())
    return LoadError::Cancelled;
  // Only a cancelled network-domain error counts as Cancelled; every other code in that domain is
  // Other.
  if (domain == webkit_network_error_quark())
    return error->code == WEBKIT_NETWORK_ERROR_CANCELLED ? LoadError::Cancelled : LoadError::Other;
  if (domain == G_TLS_ERROR) return LoadError::Insecure;
  if (domain == G_RESOLVER_ERROR) return LoadError::NameNotResolved;
  // Example: G_IO_ERROR_HOST_UNREACHABLE maps to ConnectionRefused, while Disconnected is kept for
  // an unreachable network.
  if (domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return LoadError::Cancelled;
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return LoadError::ConnectionRefused;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return LoadError::Disconnected;
      case G_IO_ERROR_TIMED_OUT:
        return LoadError::TimedOut;
      case G_IO_ERROR_CONNECTION_CLOSED:  // also a broken pipe
      case G_IO_ERROR_NOT_CONNECTED:
        return LoadError::ConnectionLost;
      default:
        return LoadError::Other;
    }
  }
  return LoadError::Other;
}

// The table's order fixes the order of the phrases in the message.
std::string tls_problems(GTlsCertificateFlags flags) {
  static constexpr std::pair<GTlsCertificateFlags, const char*> texts[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, "its issuer is not trusted"},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, "it does not name this site"},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, "it is not valid yet"},
      {G_TLS_CERTIFICATE_EXPIRED, "it has expired"},
      {G_TLS_CERTIFICATE_REVOKED, "it has been revoked"},
      {G_TLS_CERTIFICATE_INSECURE, "its algorithm is insecure"},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, "it could not be checked"},
  };
  std::string out;
  for (const auto& [flag, text] : texts)
    if (flags & flag) out += (out.empty() ? "" : ", ") + std::string(text);
  return "The server's certificate was refused: " +
         (out.empty() ? std::string("the secure connection failed") : out) + ".";
}

bool network_available() {
  // The default monitor is asked on every call; nothing is cached here.
  return g_network_monitor_get_network_available(g_network_monitor_get_default());
}

}  // namespace mv::platform::gtk
