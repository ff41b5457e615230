#pragma once
// A native top-level window of the desktop backend.
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/gobject.hpp"
#include "platform/native.hpp"
#include "platform/window.hpp"
#include "platform/window_definition.hpp"

namespace mv::platform::gtk {

// Like every native object, used on the UI thread only.
class GtkShellWindow final : public NativeWindow,
                             public std::enable_shared_from_this<GtkShellWindow> {
 public:
  static Result<std::shared_ptr<GtkShellWindow>> create(const WindowDefinition& definition,
                                                        const std::optional<Icon>& default_icon,
                                                        WindowEventSink events);
  ~GtkShellWindow() override;

  // Makes `child` the window's whole client area.
  void set_content(GtkWidget* child);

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
  struct Hints {
    std::optional<double> min_width, min_height, max_width, max_height;  // logical pixels
  };

  explicit GtkShellWindow(WindowEventSink events);
  void connect_signals();
  void apply_hints();
  int scale() const;

  // Signal handlers.
  void on_configure();
  void on_state(GdkEventWindowState* event);
  // Asks for the maximized state `maximized`, remembering it until the window manager
  // confirms it.
  void ask_maximized(bool maximized);
  void insist_on_asked_state();
  void on_delete();
  void on_destroy();
  void on_focus(bool in);
  void on_scale();
  void emit(const WindowEvent& event);

  WindowEventSink events_;
  GRef<GtkWidget> window_;
  bool destroyed_ = false;
  bool show_pending_ = false;  // created visible, shown when the loop is next idle
  bool maximizable_ = true, minimizable_ = true, always_on_top_ = false;
  std::optional<std::string> theme_;
  Hints hints_;
  std::optional<PhysicalPosition> last_position_;
  std::optional<PhysicalSize> last_size_;
  std::optional<int> last_scale_;
  GdkWindowState state_ = GdkWindowState(0);
  // A maximized state asked for and not confirmed yet. A request made before the window
  // manager has mapped the window can be lost (the window maps in the state it was shown
  // with), so it is asked for once more when the window manager reports otherwise.
  std::optional<bool> asked_maximized_;
  bool asked_again_ = false;
  // A move asked for while the window was maximized or about to change that: window
  // managers keep a maximized window where it is, so the move is made again when the
  // window next leaves maximized mode.
  std::optional<PhysicalPosition> deferred_move_;
  std::optional<PhysicalSize> deferred_size_;  // likewise for a size
};

// Monitors of the default display in physical pixels.
std::vector<MonitorInfo> gtk_monitors();

}  // namespace mv::platform::gtk