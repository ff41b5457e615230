#pragma once
// A native top-level window of the Windows backend. Sizes and positions are physical
// pixels: the process is per-monitor DPI aware, so the system reports them unscaled.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/native.hpp"
#include "platform/window.hpp"
#include "platform/window_definition.hpp"

namespace mv::platform::win32 {

// Like every native object, used on the UI thread only.
class Win32Window final : public NativeWindow, public std::enable_shared_from_this<Win32Window> {
 public:
  static Result<std::shared_ptr<Win32Window>> create(const WindowDefinition& definition,
                                                     const std::optional<Icon>& default_icon,
                                                     WindowEventSink events);
  ~Win32Window() override;

  HWND hwnd() const { return hwnd_; }
  // Called with the client area whenever it changes size: the content that fills it.
  void set_content_resizer(std::function<void(const RECT&)> resize);
  // A window created visible and not shown yet stays hidden until show() is asked for.
  void hold_back_show() { show_pending_ = false; }
  // Called when the window moves (the content's pop-ups and menus follow it).
  void set_move_listener(std::function<void()> moved);

  bool destroyed() const override { return destroyed_; }

  Result<PhysicalSize> inner_size() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalPosition> outer_position() const override;
  Result<double> scale_factor() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_fullscreen() const override;
  Result<bool> is_decorated() const override;
  Result<bool> is_visible() const override;
  Result<bool> is_focused() const override;
  Result<bool> is_resizable() const override;
  Result<bool> is_maximizable() const override;
  Result<bool> is_minimizable() const override;
  Result<bool> is_closable() const override;
  Result<bool> is_always_on_top() const override;
  Result<bool> is_enabled() const override;
  Result<std::string> title() const override;
  Result<Theme> theme() const override;
  Result<std::vector<MonitorInfo>> available_monitors() const override;
  Result<std::optional<MonitorInfo>> current_monitor() const override;
  Result<std::optional<MonitorInfo>> primary_monitor() const override;
  Result<std::optional<MonitorInfo>> monitor_from_point(double x, double y) const override;
  Result<PhysicalPosition> cursor_position() const override;

  Result<void> set_title(const std::string& title) override;
  Result<void> set_decorations(bool decorated) override;
  Result<void> set_position(PhysicalPosition outer) override;
  Result<void> set_size(PhysicalSize inner) override;
  Result<void> set_min_size(std::optional<PhysicalSize> inner) override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> minimize() override;
  Result<void> set_fullscreen(bool fullscreen) override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> start_dragging() override;
  Result<void> close() override;
  Result<void> destroy() override;

 private:
  explicit Win32Window(WindowEventSink events);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void emit(const WindowEvent& event);
  void report_geometry();
  double scale() const;
  // The outer size of a client area of `inner` with the window's current styles.
  SIZE outer_for(SIZE inner) const;

  WindowEventSink events_;
  HWND hwnd_ = nullptr;
  HICON big_icon_ = nullptr, small_icon_ = nullptr;
  bool owns_icons_ = false;
  bool destroyed_ = false;
  bool show_pending_ = false;  // created visible, shown once its creator's turn is over
  bool show_maximized_ = false;
  bool maximizable_ = true, minimizable_ = true, closable_ = true;
  std::optional<std::string> theme_;
  std::optional<SIZE> min_inner_, max_inner_;  // physical pixels
  std::optional<PhysicalPosition> last_position_;
  std::optional<PhysicalSize> last_size_;
  // The style and placement to return to when leaving fullscreen.
  std::optional<std::pair<LONG_PTR, WINDOWPLACEMENT>> before_fullscreen_;
  std::function<void(const RECT&)> resize_content_;
  std::function<void()> moved_;
};

// Monitors of the desktop in physical pixels.
std::vector<MonitorInfo> win32_monitors();

}  // namespace mv::platform::win32
