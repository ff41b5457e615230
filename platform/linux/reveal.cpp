// Revealing files on a freedesktop system: the file manager's ShowItems method over the
// session bus, else the folder itself through the default handler.
#include <gio/gio.h>

#include "platform/system.hpp"

namespace mv::sys {

Result<void> reveal(const std::filesystem::path& folder,
                    const std::vector<std::filesystem::path>& items) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& item : items) {
      gchar* uri = g_filename_to_uri(item.c_str(), nullptr, nullptr);
      if (uri) {
        g_variant_builder_add(&uris, "s", uri);
        g_free(uri);
      }
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return {};
    }
  }
  if (error) g_error_free(error);
  // No file manager on the bus: open the folder itself.
  return open(folder.string());
}

}  // namespace mv::sys