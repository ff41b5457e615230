/*
 * Forwards every Window query and operation to the backend's NativeWindow through the templated
 * call helper, which carries the call to the UI thread and yields an error once the window is
 * gone. The Window keeps a shared reference to its native window, and its destructor sees to it
 * that a reference dropped from a worker thread is let go on the UI thread while the loop runs.
 * Each public method is a one-line wrapper, so a new method means a matching NativeWindow member
 * and one more line here, with arguments passed through unchanged.
 */
#include "platform/window.hpp"

#include <functional>
#include <type_traits>

#include "platform/backend.hpp"

namespace mv::platform {

Window::Window(Backend& backend, std::string label, std::shared_ptr<NativeWindow> native)
    : backend_(backend), label_(std::move(label)), native_(std::move(native)) {}

// On the UI thread, or with no native window at all, nothing needs doing: the member's own
// destructor drops the reference in place. From a worker, the reference is moved into a closure so
// that dropping it, and so possibly destroying the native window, happens on the UI thread.
Window::~Window() {
  // The native window goes with its last owner, and only ever on the UI thread.
  if (!native_ || backend_.on_ui_thread()) return;
  // The lambda is mutable so reset() can act on its captured pointer; after the move native_ is
  // null, so the member's destructor releases nothing more.
  std::function<void()> release = [native = std::move(native_)]() mutable { native.reset(); };
  backend_.post_if_running(release);  // else released here: no loop runs, nothing else touches it
}

// Each query returns the native window's answer wrapped in Result, or the error call produces when
// the window no longer exists; none of them caches a value.
Result<PhysicalSize> Window::inner_size() const { return call(&NativeWindow::inner_size); }
Result<PhysicalSize> Window::outer_size() const { return call(&NativeWindow::outer_size); }
Result<PhysicalPosition> Window::inner_position() const {
  return call(&NativeWindow::inner_position);
}
Result<PhysicalPosition> Window::outer_position() const {
  return call(&NativeWindow::outer_position);
}
Result<double> Window::scale_factor() const { return call(&NativeWindow::scale_factor); }
Result<bool> Window::is_maximized() const { return call(&NativeWindow::is_maximized); }
Result<bool> Window::is_minimized() const { return call(&NativeWindow::is_minimized); }
Result<bool> Window::is_fullscreen() const { return call(&NativeWindow::is_fullscreen); }
Result<bool> Window::is_decorated() const { return call(&NativeWindow::is_decorated); }
Result<bool> Window::is_visible() const { return call(&NativeWindow::is_visible); }
Result<bool> Window::is_focused() const { return call(&NativeWindow::is_focused); }
Result<bool> Window::is_resizable() const { return call(&NativeWindow::is_resizable); }
Result<bool> Window::is_maximizable() const { return call(&NativeWindow::is_maximizable); }
Result<bool> Window::is_minimizable() const { return call(&NativeWindow::is_minimizable); }
Result<bool> Window::is_closable() const { return call(&NativeWindow::is_closable); }
Result<bool> Window::is_always_on_top() const { return call(&NativeWindow::is_always_on_top); }
Result<bool> Window::is_enabled() const { return call(&NativeWindow::is_enabled); }
Result<std::string> Window::title() const { return call(&NativeWindow::title); }
Result<Theme> Window::theme() const { return call(&NativeWindow::theme); }
Result<std::vector<MonitorInfo>> Window::available_monitors() const {
  return call(&NativeWindow::available_monitors);
}
Result<std::optional<MonitorInfo>> Window::current_monitor() const {
  return call(&NativeWindow::current_monitor);
}
Result<std::optional<MonitorInfo>> Window::primary_monitor() const {
  return call(&NativeWindow::primary_monitor);
}
// The point is passed through unchanged in the same physical-pixel space as every other value
// here; the native side decides which monitor, if any, contains it.
Result<std::optional<MonitorInfo>> Window::monitor_from_point(double x, double y) const {
  return call(&NativeWindow::monitor_from_point, x, y);
}
Result<PhysicalPosition> Window::cursor_position() const {
  return call(&NativeWindow::cursor_position);
}

// Each operation returns success or the error from call; the state it changes is read back only
// through the queries above.
Result<void> Window::set_title(const std::string& title) {
  return call(&NativeWindow::set_title, title);
}
Result<void> Window::set_decorations(bool decorated) {
  return call(&NativeWindow::set_decorations, decorated);
}
Result<void> Window::set_position(PhysicalPosition outer) {
  return call(&NativeWindow::set_position, outer);
}
Result<void> Window::set_size(PhysicalSize inner) { return call(&NativeWindow::set_size, inner); }
Result<void> Window::set_min_size(std::optional<PhysicalSize> inner) {
  return call(&NativeWindow::set_min_size, inner);
}
Result<void> Window::maximize() { return call(&NativeWindow::maximize); }
Result<void> Window::unmaximize() { return call(&NativeWindow::unmaximize); }
Result<void> Window::minimize() { return call(&NativeWindow::minimize); }
Result<void> Window::set_fullscreen(bool fullscreen) {
  return call(&NativeWindow::set_fullscreen, fullscreen);
}
Result<void> Window::show() { return call(&NativeWindow::show); }
Result<void> Window::hide() { return call(&NativeWindow::hide); }
Result<void> Window::set_focus() { return call(&NativeWindow::set_focus); }
Result<void> Window::start_dragging() { return call(&NativeWindow::start_dragging); }
Result<void> Window::close() { return call(&NativeWindow::close); }
Result<void> Window::destroy() { return call(&NativeWindow::destroy); }

}  // namespace mv::platform
