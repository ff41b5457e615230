#pragma once
// The CheckContext of the running build. The shell and the maker tool both take it from
// here, so the tool asks a server for exactly what the shell built beside it would.
#include <string>

#include "update/check_context.hpp"

namespace mv::update {

// The system name ("linux", "windows", ...) and the architecture this build runs on: the
// two halves of the platform key a check looks up.
struct PlatformName {
  std::string os;
  std::string arch;
};
PlatformName running_platform();

// The running build's context: its platform, how it was installed (the package-kind
// marker in its executable), its start-up arguments and executable path.
CheckContext running_check_context(SemVer version, std::string product_name);

}  // namespace mv::update
