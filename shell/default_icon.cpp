/*
 * Picks the 32-pixel image out of the emblem table built into the executable and copies its RGBA
 * bytes into a platform Icon.
 */
#include "shell/default_icon.hpp"

#include "shell/emblem.hpp"

namespace mv::shell {

std::optional<platform::Icon> load_default_window_icon() {
  // The large-icon size: 32 px square.
  constexpr int kLarge = 32;
  // The first 32 px entry wins, copying 32 * 32 * 4 = 4096 bytes; with no such entry the caller
  // gets nullopt.
  for (std::size_t i = 0; i < emblem::kImageCount; ++i) {
    const auto& im = emblem::kImages[i];
    if (im.size != kLarge) continue;
    platform::Icon icon;
    icon.width = icon.height = static_cast<std::uint32_t>(im.size);
    icon.rgba.assign(reinterpret_cast<const char*>(im.rgba),
                     static_cast<std::size_t>(im.size * im.size * 4));
    return icon;
  }
  return std::nullopt;
}

}  // namespace mv::shell
