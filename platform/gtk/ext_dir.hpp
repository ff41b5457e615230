#pragma once
#include <filesystem>

#include "base/error.hpp"

namespace mv::platform::gtk {

// The folder holding the web-process extension: "web-extensions" next to the executable
// (build tree), else the install location relative to the executable's folder. The
// extension carries the shell's scripts and the message route, and keeps them from
// pop-ups, so there is no working shell without it: a missing file, or one that is not a
// loadable extension, is an error.
Result<std::filesystem::path> web_extension_dir();

}  // namespace mv::platform::gtk
