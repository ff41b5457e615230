#include "shell/updater_plugin.hpp"

namespace mv {

Result<void> UpdaterPlugin::initialize(ShellApp&, const nlohmann::json* section) {
  // A missing section is read as JSON null, leaving from_json to decide what absence means; its
  // failure stops initialization.
  auto s = UpdaterSettings::from_json(section ? *section : nlohmann::json(nullptr));
  if (!s) return std::unexpected(s.error());
  settings_ = std::move(*s);
  return {};
}

}  // namespace mv
