#pragma once
#include <optional>

#include "platform/geometry.hpp"

namespace mv::shell {

// The default window icon built into the executable, decoded to RGBA; nullopt when it
// cannot be read (start-up continues without it).
std::optional<platform::Icon> load_default_window_icon();

}  // namespace mv::shell