/*
 * Reads the updater section at initialization, builds the running shell's check context and
 * creates the command handler; until that succeeds, handle declines every command.
 */
#include "update/plugin/updater_plugin.hpp"

#include "app/app.hpp"
#include "update/running_context.hpp"

namespace mv::update {

Result<void> UpdaterPlugin::initialize(app::ShellApp& app, const nlohmann::json* section) {
  // A missing section is passed as JSON null, which the reader rejects as not an object.
  auto s = UpdaterSettings::from_json(section ? *section : nlohmann::json(nullptr));
  if (!s) return std::unexpected(s.error());
  settings_ = std::move(*s);
  context_ = running_check_context(app.settings().parsed_version, app.settings().product_name);
  commands_ = std::make_unique<UpdateCommands>(*settings_, context_);
  return {};
}

bool UpdaterPlugin::handle(app::Invocation& inv) { return commands_ && commands_->handle(inv); }

}  // namespace mv::update
