#pragma once
// A native window, seen by the portable core. Everything is in physical pixels. Every
// method may be called from any thread: calls from workers are carried over to the UI
// thread, where the backend's NativeWindow does the work, and wait for the result there.
// Never call one while holding a lock that a UI-thread handler takes.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "platform/geometry.hpp"

namespace mv::platform {

struct WindowEvent {
  enum class Kind {
    Moved,    // position: new outer position
    Resized,  // size: new inner size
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

class Backend;
class NativeWindow;

class Window final {
 public:
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }

  // Queries.
  Result<PhysicalSize> inner_size() const;
  Result<PhysicalSize> outer_size() const;
  Result<PhysicalPosition> inner_position() const;
  Result<PhysicalPosition> outer_position() const;
  Result<double> scale_factor() const;
  Result<bool> is_maximized() const;
  Result<bool> is_minimized() const;
  Result<bool> is_fullscreen() const;
  Result<bool> is_decorated() const;
  Result<bool> is_visible() const;
  Result<bool> is_focused() const;
  Result<bool> is_resizable() const;
  Result<bool> is_maximizable() const;
  Result<bool> is_minimizable() const;
  Result<bool> is_closable() const;
  Result<bool> is_always_on_top() const;
  Result<bool> is_enabled() const;
  Result<std::string> title() const;
  Result<Theme> theme() const;
  Result<std::vector<MonitorInfo>> available_monitors() const;
  Result<std::optional<MonitorInfo>> current_monitor() const;
  Result<std::optional<MonitorInfo>> primary_monitor() const;
  Result<std::optional<MonitorInfo>> monitor_from_point(double x, double y) const;
  Result<PhysicalPosition> cursor_position() const;

  // Operations.
  Result<void> set_title(const std::string& title);
  Result<void> set_decorations(bool decorated);
  Result<void> set_position(PhysicalPosition outer);
  // Sets the inner size; a maximized window leaves maximized mode first.
  Result<void> set_size(PhysicalSize inner);
  Result<void> set_min_size(std::optional<PhysicalSize> inner);
  Result<void> maximize();
  Result<void> unmaximize();
  Result<void> minimize();
  Result<void> set_fullscreen(bool fullscreen);
  Result<void> show();
  Result<void> hide();
  Result<void> set_focus();
  Result<void> start_dragging();
  // Asks the window to close as the user would (close requested, then destroyed).
  Result<void> close();
  // Destroys the window without a close request.
  Result<void> destroy();

 private:
  friend class Backend;
  Window(Backend& backend, std::string label, std::shared_ptr<NativeWindow> native);

  // Runs `method` of the native window on the UI thread; fails once the window is gone.
  // Defined in platform/backend_inl.hpp.
  template <class Method, class... Args>
  auto call(Method method, Args&&... args) const;

  Backend& backend_;
  std::string label_;
  std::shared_ptr<NativeWindow> native_;
};

}  // namespace mv::platform