#pragma once
#include "app/settings.hpp"

namespace mv::generated {

// The configuration as written, before start-up validation (generated code).
ShellSettings raw_settings();

}  // namespace mv::generated
