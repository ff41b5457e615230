/*
 * Registers the shell's plugins, one fresh instance each, with the builder; the call order is the
 * start-up order, so reordering these lines changes when each plugin reads its settings section.
 */
#include "shell/plugins.hpp"

#include <memory>

#include "state/opener/opener.hpp"
#include "state/process/process.hpp"
#include "state/window_state/window_state.hpp"
#include "update/plugin/updater_plugin.hpp"

namespace mv::shell {

void register_plugins(app::AppBuilder& builder) {
  builder.plugin(std::make_unique<state::ExternalOpener>());
  builder.plugin(std::make_unique<state::WindowStateStore>());
  builder.plugin(std::make_unique<state::ProcessControl>());
  builder.plugin(std::make_unique<update::UpdaterPlugin>());
}

}  // namespace mv::shell
