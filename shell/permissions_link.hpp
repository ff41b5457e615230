#pragma once
#include "platform/settings.hpp"

namespace mv {

// The permission table resolved at build time (null until the bridge provides one).
const PagePermissionTable* shipped_permissions();

}  // namespace mv
