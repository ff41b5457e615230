/*
 * Connects start-up to the page bridge: it builds the bridge init script with this system's name,
 * registers the bridge's command groups and hands out the shipped permission table.
 */
#include "shell/bridge_link.hpp"

#include "bridge/install.hpp"
#include "bridge/permissions.hpp"
#include "bridge/scripts.hpp"
#include "platform/system.hpp"
#include "shell/permissions_link.hpp"

namespace mv {

std::string make_bridge_init_script(const std::string& invoke_key) {
  return bridge::init_script(invoke_key, sys::os_name());
}

void install_bridge(AppBuilder& builder) { bridge::install(builder); }

const PagePermissionTable* shipped_permissions() { return &shipped_permission_table(); }

}  // namespace mv
