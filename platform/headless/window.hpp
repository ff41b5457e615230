#pragma once
// A window of the test backend whose state is plain data. Operations change the state
// and post the events a window system would send (moved, resized, ...), so a test sees
// them after run_pending(). Test controls may be used from the test's thread directly.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/native.hpp"
#include "platform/window.hpp"
#include "platform/window_definition.hpp"

namespace mv::platform::headless {

class HeadlessBackend;

class HeadlessWindow : public NativeWindow, public std::enable_shared_from_this<HeadlessWindow> {
 public:
  struct State {
    PhysicalSize inner{800, 600};
    PhysicalPosition outer{0, 0};
    PhysicalSize frame{0, 0};  // outer minus inner
    bool maximized = false, minimized = false, fullscreen = false;
    bool decorated = true, visible = true, focused = false;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool always_on_top = false, enabled = true;
    std::string title;
    std::optional<PhysicalSize> min_size, max_size;
    PhysicalSize normal_size{800, 600};  // size to return to when un-maximizing
    PhysicalPosition normal_position{0, 0};
    bool destroyed = false;
    std::optional<Icon> icon;
  };

  HeadlessWindow(HeadlessBackend& backend, const WindowDefinition& def,
                 const std::optional<Icon>& icon, WindowEventSink sink);

  const std::string& label() const { return label_; }
  bool destroyed() const override;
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
  Result<Theme> theme() const override { return Theme::Light; }
  Result<std::vector<MonitorInfo>> available_monitors() const override;
  Result<std::optional<MonitorInfo>> current_monitor() const override;
  Result<std::optional<MonitorInfo>> primary_monitor() const override;
  Result<std::optional<MonitorInfo>> monitor_from_point(double x, double y) const override;
  Result<PhysicalPosition> cursor_position() const override { return PhysicalPosition{0, 0}; }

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
  Result<void> start_dragging() override { return {}; }
  Result<void> close() override;
  // Destroying a destroyed window does nothing.
  Result<void> destroy() override;

  // ---- test controls ----
  State state() const;
  void set_state(const State& s);
  // Makes the next query or operation named `what` fail with `message`.
  void fail_next(std::string what, std::string message);
  // Delivers an event as the window system would (posted to the UI thread).
  void inject(const WindowEvent& event);
  // The user drags / resizes the window: changes state and posts the event.
  void user_move(PhysicalPosition p);
  void user_resize(PhysicalSize s);
  // Log of operations performed ("set_position 10,20", "maximize", ...).
  std::vector<std::string> operations() const;
  // Empties the log (a long-running driver would otherwise keep every operation).
  void clear_operations();
  // Posts the window manager's turn when requests wait for it (the backend calls this once
  // the window exists).
  void schedule_window_manager();

 private:
  // A query: fails when a failure was injected for `what`, else reads the state.
  template <class Read>
  auto query(const char* what, Read read) const -> Result<std::invoke_result_t<Read, const State&>>;
  // An operation: fails when a failure was injected for `what`, else logs `what` and
  // `detail` and changes the state.
  template <class Change>
  Result<void> operation(const char* what, const std::string& detail, Change change);
  // Caller holds mutex_.
  Result<void> check(const char* what) const;
  void emit(WindowEvent e);
  // A request to the late window manager. Caller holds mutex_.
  struct Request {
    enum Kind { Move, Resize, Maximize, Unmaximize } kind;
    PhysicalPosition position{};
    PhysicalSize size{};
  };
  void request(Request r);
  void post_turn();
  void apply(State& s, const Request& r) const;
  void window_manager_turn();
  // The monitor under `p`, or the first one.
  std::optional<MonitorInfo> monitor_of(PhysicalPosition p) const;

  HeadlessBackend& backend_;
  std::string label_;
  WindowEventSink sink_;
  mutable std::mutex mutex_;
  State s_;
  mutable std::map<std::string, std::string> failures_;
  std::vector<std::string> ops_;
  const bool late_;
  std::vector<Request> requests_;
  bool turn_posted_ = false;
  // What the last events told the shell.
  PhysicalPosition reported_outer_{};
  PhysicalSize reported_inner_{};
};

}  // namespace mv::platform::headless