#pragma once
#include "base/error.hpp"
#include "app/settings.hpp"

namespace mv {

// Builds the settings record: the generated values, the parsed version and URLs, the
// permission table and the default window icon. Fails on a value that does not parse.
Result<ShellSettings> build_shell_settings();

}  // namespace mv
