#pragma once
#include <filesystem>
#include <optional>

namespace mv::platform::gtk {

// The folder holding the web-process extension: "web-extensions" next to the executable
// (build tree), else the install location relative to the executable's folder.
std::optional<std::filesystem::path> web_extension_dir();

}  // namespace mv::platform::gtk