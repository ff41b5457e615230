#include "shell/plugins.hpp"

#include <memory>

#include "state/opener/opener.hpp"
#include "state/process/process.hpp"
#include "state/window_state/window_state.hpp"
#include "update/plugin/updater_plugin.hpp"

namespace mv {

void register_plugins(AppBuilder& builder) {
  builder.plugin(std::make_unique<ExternalOpener>());
  builder.plugin(std::make_unique<WindowStateStore>());
  builder.plugin(std::make_unique<ProcessControl>());
  builder.plugin(std::make_unique<UpdaterPlugin>());
}

}  // namespace mv
