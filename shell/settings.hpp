#pragma once
#include "app/settings.hpp"
#include "base/error.hpp"

namespace mv::shell {

// Builds the settings record: the generated values, the parsed version and URLs, the
// permission table and the default window icon. Fails on a value that does not parse.
Result<app::ShellSettings> build_shell_settings();

}  // namespace mv::shell