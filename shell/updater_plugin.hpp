#pragma once
// The updater's place among the plugins: reads its settings section at start-up (a bad
// section stops start-up). Its page commands are added with the update commands work.
#include <optional>

#include "platform/plugin.hpp"
#include "update/check_context.hpp"
#include "update/settings.hpp"

namespace mv {

class UpdaterPlugin : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }
  Result<void> initialize(ShellApp& app, const nlohmann::json* section) override;
  const std::optional<UpdaterSettings>& settings() const { return settings_; }
  const CheckContext& context() const { return context_; }

 private:
  std::optional<UpdaterSettings> settings_;
  CheckContext context_;  // also keeps the package-kind marker in the executable
};

}  // namespace mv
