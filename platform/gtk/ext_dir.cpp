/*
 * Finds the web-process extension's folder once per process. The executable's own path gives the
 * base folder, and the build folder is tried before the install folder. The first folder that
 * holds the file decides the result: its file must also load and export the entry point.
 */
#include "platform/gtk/ext_dir.hpp"

#include <dlfcn.h>

#include <system_error>

#ifndef MV_GTK_EXT_FILE
#error "MV_GTK_EXT_FILE must name the extension's file"
#endif
#ifndef MV_GTK_EXT_INSTALL_REL
#error \
    "MV_GTK_EXT_INSTALL_REL must give the installed extension folder relative to the executable's folder"
#endif

namespace mv::platform::gtk {

namespace {

// The engine's web processes load the file and ignore one that fails, so it is tried
// here first, as they would: a shared object with the engine's entry point.
Result<void> check_loadable(const std::filesystem::path& file) {
  // RTLD_LOCAL keeps the module's symbols out of the global namespace, and the module is closed
  // again right after the check.
  void* module = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    return fail("the web-process extension " + file.string() +
                " cannot be loaded: " + (why ? why : "unknown error"));
  }
  const bool entry = dlsym(module, "webkit_web_extension_initialize_with_user_data") != nullptr;
  dlclose(module);
  if (!entry)
    return fail("the web-process extension " + file.string() +
                " is not a web-process extension: it has no entry point");
  return {};
}

Result<std::filesystem::path> find() {
  std::error_code ec;
  // A failure to read the link is returned as an error; there is no fallback location.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("the web-process extension cannot be located: " + ec.message());
  auto bin = exe.parent_path();
  const auto build_dir = (bin / "web-extensions").lexically_normal();
  const auto install_dir = (bin / MV_GTK_EXT_INSTALL_REL).lexically_normal();
  for (const auto& dir : {build_dir, install_dir}) {
    // An unreadable folder counts as absent. A file that is present but fails the load check ends
    // the search with that error, so the install folder is not tried.
    if (!std::filesystem::exists(dir / MV_GTK_EXT_FILE, ec)) continue;
    auto loadable = check_loadable(dir / MV_GTK_EXT_FILE);
    if (!loadable) return std::unexpected(loadable.error());
    return dir;
  }
  return fail(std::string("the web-process extension ") + MV_GTK_EXT_FILE + " is missing from " +
              build_dir.string() + " and " + install_dir.string());
}

}  // namespace

Result<std::filesystem::path> web_extension_dir() {
  // The result, path or error, is computed on the first call only and copied to every later
  // caller.
  static const Result<std::filesystem::path> found = find();
  return found;
}

}  // namespace mv::platform::gtk
