#pragma once
// A native window, seen by the portable core. Everything is in physical pixels. Every
// method may be called from any thread: a backend carries calls from workers over to
// the UI thread and waits for the result there. Never call one while holding a lock
// that a UI-thread handler takes.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "platform/geometry.hpp"

namespace mv {

struct WindowEvent {
  enum class Kind {
    Moved,               // position: new outer position
    Resized,             // size: new inner size
    CloseRequested,
    Destroyed,
    Focused,             // focused: gained (true) or lost (false)
    ScaleFactorChanged,  // scale_factor, size
    ThemeChanged,        // theme
  };
  Kind kind;
  PhysicalPosition position{};
  PhysicalSize size{};
  bool focused = false;
  double scale_factor = 1.0;
  Theme theme = Theme::Light;
};

using WindowEventSink = std::function<void(const WindowEvent&)>;

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  // Queries.
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<PhysicalSize> outer_size() const = 0;
  virtual Result<PhysicalPosition> inner_position() const = 0;
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<bool> is_fullscreen() const = 0;
  virtual Result<bool> is_decorated() const = 0;
  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_focused() const = 0;
  virtual Result<bool> is_resizable() const = 0;
  virtual Result<bool> is_maximizable() const = 0;
  virtual Result<bool> is_minimizable() const = 0;
  virtual Result<bool> is_closable() const = 0;
  virtual Result<bool> is_always_on_top() const = 0;
  virtual Result<bool> is_enabled() const = 0;
  virtual Result<std::string> title() const = 0;
  virtual Result<Theme> theme() const = 0;
  virtual Result<std::vector<MonitorInfo>> available_monitors() const = 0;
  virtual Result<std::optional<MonitorInfo>> current_monitor() const = 0;
  virtual Result<std::optional<MonitorInfo>> primary_monitor() const = 0;
  virtual Result<std::optional<MonitorInfo>> monitor_from_point(double x, double y) const = 0;
  virtual Result<PhysicalPosition> cursor_position() const = 0;

  // Operations.
  virtual Result<void> set_title(const std::string& title) = 0;
  virtual Result<void> set_decorations(bool decorated) = 0;
  virtual Result<void> set_position(PhysicalPosition outer) = 0;
  // Sets the inner size; a maximized window leaves maximized mode first.
  virtual Result<void> set_size(PhysicalSize inner) = 0;
  virtual Result<void> set_min_size(std::optional<PhysicalSize> inner) = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> unmaximize() = 0;
  virtual Result<void> minimize() = 0;
  virtual Result<void> set_fullscreen(bool fullscreen) = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> start_dragging() = 0;
  // Asks the window to close as the user would (close requested, then destroyed).
  virtual Result<void> close() = 0;
  // Destroys the window without a close request.
  virtual Result<void> destroy() = 0;
};

}  // namespace mv
