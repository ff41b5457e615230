#pragma once
// `WindowStateStore`: remembers window placement in ".window-state.json".
#include <atomic>
#include <filesystem>

#include "platform/plugin.hpp"

namespace mv {

class WindowStateStore : public Plugin {
 public:
  static constexpr const char* kFileName = ".window-state.json";
  std::string_view name() const override { return "window-state"; }
  Result<void> initialize(ShellApp& app, const nlohmann::json* section) override;
  bool handle(Invocation& inv) override;

  // True once the saved state was loaded (at initialisation, before any window).
  bool loaded() const { return loaded_; }

 private:
  std::atomic<bool> loaded_{false};
  nlohmann::json saved_ = nlohmann::json::object();
};

}  // namespace mv
