#pragma once
// The updater's place among the plugins: reads its settings section at start-up (a bad
// section stops start-up) and answers the page's update commands.
#include <memory>
#include <optional>

#include "app/plugin.hpp"
#include "update/check_context.hpp"
#include "update/plugin/commands.hpp"
#include "update/settings.hpp"

namespace mv::update {

class UpdaterPlugin : public app::Plugin {
 public:
  std::string_view name() const override { return "updater"; }
  Result<void> initialize(app::ShellApp& app, const nlohmann::json* section) override;
  bool handle(app::Invocation& inv) override;
  const std::optional<UpdaterSettings>& settings() const { return settings_; }
  const CheckContext& context() const { return context_; }

 private:
  std::optional<UpdaterSettings> settings_;
  CheckContext context_;  // also keeps the package-kind marker in the executable
  std::unique_ptr<UpdateCommands> commands_;
};

}  // namespace mv::update