#include "platform/gtk/ext_dir.hpp"

#include <system_error>

#ifndef MV_GTK_EXT_FILE
#error "MV_GTK_EXT_FILE must name the extension's file"
#endif
#ifndef MV_GTK_EXT_INSTALL_REL
#error \
    "MV_GTK_EXT_INSTALL_REL must give the installed extension folder relative to the executable's folder"
#endif

namespace mv::platform::gtk {

std::optional<std::filesystem::path> web_extension_dir() {
  static const std::optional<std::filesystem::path> found =
      []() -> std::optional<std::filesystem::path> {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    auto bin = exe.parent_path();
    for (auto dir : {bin / "web-extensions", bin / MV_GTK_EXT_INSTALL_REL}) {
      if (std::filesystem::is_regular_file(dir / MV_GTK_EXT_FILE, ec))
        return dir.lexically_normal();
    }
    return std::nullopt;
  }();
  return found;
}

}  // namespace mv::platform::gtk