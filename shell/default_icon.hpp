#pragma once
#include <optional>

#include "platform/geometry.hpp"

namespace mv {

// The default window icon built into the executable, decoded to RGBA; nullopt when it
// cannot be read (start-up continues without it).
std::optional<Icon> load_default_window_icon();

}  // namespace mv
