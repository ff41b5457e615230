// Temporary: the page bridge is wired in with the command-bridge work.
#include "shell/bridge_link.hpp"
#include "shell/permissions_link.hpp"

namespace mv {

std::string make_bridge_init_script(const std::string&) { return {}; }
void install_bridge(AppBuilder&) {}
const PagePermissionTable* shipped_permissions() { return nullptr; }

}  // namespace mv
