#pragma once
#include "app/settings.hpp"

namespace mv::shell::generated {

// The configuration as written, before start-up validation (generated code).
app::ShellSettings raw_settings();

}  // namespace mv::shell::generated