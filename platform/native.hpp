#pragma once
// What a backend implements for its windows and web views. Every method here runs on the
// UI thread and nowhere else: the portable Window and WebView carry calls from any thread
// over to it, answer for a window or web view that is gone, and release these objects on
// the UI thread too. A backend never sees a worker thread.
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "platform/geometry.hpp"

namespace mv::platform {

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;

  // True once the native window is gone; no other method is called after that.
  virtual bool destroyed() const = 0;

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

  virtual Result<void> set_title(const std::string& title) = 0;
  virtual Result<void> set_decorations(bool decorated) = 0;
  virtual Result<void> set_position(PhysicalPosition outer) = 0;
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
  virtual Result<void> close() = 0;
  virtual Result<void> destroy() = 0;
};

class NativeWebView {
 public:
  virtual ~NativeWebView() = default;

  // True once the engine's view is gone; no other method is called after that.
  virtual bool destroyed() const = 0;

  virtual void evaluate_script(const std::string& script) = 0;
  virtual Result<std::string> url() const = 0;
  virtual Result<void> navigate(const std::string& url) = 0;
  virtual Result<PhysicalPosition> position() const = 0;
  virtual Result<PhysicalSize> size() const = 0;
  virtual Result<void> set_devtools_open(bool open) = 0;
};

}  // namespace mv::platform