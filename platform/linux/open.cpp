// Opening things outside the shell on a freedesktop system: the desktop's default handler
// for a URL or a file; for a folder, the file manager with that folder selected, else
// the folder itself through the default handler.
#include <gio/gio.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/system.hpp"

namespace mv::sys {

namespace {

struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

// The launcher reports its own error codes; where one stands for an errno value, that
// value is the code shown, so the number means what it says on this system.
int os_code(const GError* e) {
  if (e->domain != G_IO_ERROR) return e->code;
  switch (e->code) {
    case G_IO_ERROR_NOT_FOUND:
      return ENOENT;
    case G_IO_ERROR_EXISTS:
      return EEXIST;
    case G_IO_ERROR_IS_DIRECTORY:
      return EISDIR;
    case G_IO_ERROR_NOT_DIRECTORY:
      return ENOTDIR;
    case G_IO_ERROR_PERMISSION_DENIED:
      return EACCES;
    case G_IO_ERROR_NOT_SUPPORTED:
      return ENOTSUP;
    case G_IO_ERROR_TIMED_OUT:
      return ETIMEDOUT;
    case G_IO_ERROR_INVALID_ARGUMENT:
      return EINVAL;
    case G_IO_ERROR_NO_SPACE:
      return ENOSPC;
    default:
      return e->code;
  }
}

Error refusal(const GError* e) {
  return Error(std::string(e->message) + " (os error " + std::to_string(os_code(e)) + ")");
}

std::string file_uri(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

// Starts the handler and returns: the engine's launcher spawns the program detached and
// does not wait for it.
Result<void> launch_default(const std::string& uri) {
  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) return {};
  ErrorPtr error(raw);
  if (!error) return fail("the system could not open " + uri + " (os error 0)");
  return std::unexpected(refusal(error.get()));
}

// The file manager's own interface: opens the parent folder with `folder` selected.
bool show_in_file_manager(const std::filesystem::path& folder) {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  if (!bus) return false;
  std::string uri = file_uri(folder);
  const gchar* uris[] = {uri.c_str(), nullptr};
  raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
  error.reset(raw);
  g_object_unref(bus);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace

Result<void> open(const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path(target);
  // Follows links, as the folder check does everywhere else.
  fs::file_status status = target.empty() ? fs::file_status{} : fs::status(path, ec);
  if (fs::is_directory(status)) {
    fs::path folder = fs::absolute(path, ec).lexically_normal();
    if (ec) folder = path;
    if (folder.has_relative_path() && !folder.has_filename())
      folder = folder.parent_path();  // no trailing "/"
    if (show_in_file_manager(folder)) return {};
    // No file manager answered: open the folder itself.
    return launch_default(file_uri(folder));
  }
  if (fs::exists(status)) {
    fs::path file = fs::absolute(path, ec);
    return launch_default(file_uri(ec ? path : file.lexically_normal()));
  }
  // Not on disk: a URL when it has a scheme, else a path that does not exist, which the
  // launcher refuses with the system's own text.
  if (char* scheme = g_uri_parse_scheme(target.c_str())) {
    g_free(scheme);
    return launch_default(target);
  }
  fs::path missing = fs::absolute(path, ec);
  return launch_default(file_uri(ec ? path : missing));
}

}  // namespace mv::sys