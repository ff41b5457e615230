// Installers are Windows programs; a Linux build starts none.
#include "platform/system.hpp"

namespace mv::sys {

Result<void> start_installer(const std::string& file, const std::string& parameters) {
  (void)parameters;
  return fail("starting an installer is only possible on Windows; " + file + " was not started");
}

}  // namespace mv::sys