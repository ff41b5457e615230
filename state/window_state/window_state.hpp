#pragma once
// `WindowStateStore`: remembers where the user left each window. It loads the
// window-state file at start-up, restores a window's saved placement when the window is
// created, follows moves and resizes, and writes the file at exit or when a page asks.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "app/plugin.hpp"
#include "state/window_state/placement.hpp"

namespace mv::state {

class WindowStateStore : public app::Plugin {
 public:
  static constexpr const char* kFileName = ".window-state.json";

  std::string_view name() const override { return "window-state"; }
  Result<void> initialize(app::ShellApp& app, const nlohmann::json* section) override;
  bool handle(app::Invocation& inv) override;
  void on_window_created(app::ShellApp& app,
                         const std::shared_ptr<platform::Window>& window) override;
  void on_window_event(app::ShellApp& app, const std::shared_ptr<platform::Window>& window,
                       const platform::WindowEvent& event) override;
  void on_exit(app::ShellApp& app, int code) override;

  // True once the saved state was loaded (at initialisation, before any window).
  bool loaded() const { return loaded_; }

  // The operations behind the commands and hooks.
  Result<void> restore(platform::Window& window, std::uint32_t aspects);
  Result<void> save(app::ShellApp& app, std::uint32_t aspects);
  PlacementTable table() const;

 private:
  Result<std::filesystem::path> file_path() const;
  Result<void> capture(platform::Window& window, WindowPlacement& record,
                       std::uint32_t aspects) const;

  std::string identifier_;
  std::atomic<bool> loaded_{false};
  // Lock order: restoring_ before table_mutex_, never the other way. Nothing waits for
  // the UI thread while holding table_mutex_ (the UI thread's handlers take it).
  std::mutex restoring_;
  mutable std::mutex table_mutex_;
  // Held while a save writes the file (taken after the captures, before table_mutex_).
  std::mutex writing_;
  PlacementTable table_;
  // What a restore asked of a window, by label, until the window reports it. A window
  // manager answers moves, resizes and maximizing late, after the restore has returned;
  // the events it sends until then are the restore's own, not the user's placement.
  struct Settling {
    std::optional<bool> maximized;
    std::optional<platform::PhysicalPosition> position;
    std::optional<platform::PhysicalSize> size;
    bool seen_maximized = false;  // a maximized window was seen so
  };
  std::map<std::string, Settling> settling_;  // guarded by table_mutex_
  // Whether an event of `window` still answers the restore (and is to be ignored).
  bool settling(platform::Window& window);
};

}  // namespace mv::state