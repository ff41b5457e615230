/*
 * Simulates a native window whose whole state is the State struct, guarded by mutex_. Every query
 * and operation first consumes a failure injected by fail_next, and each operation logs its name
 * and detail before changing the state. Events never reach the sink during the call: emit posts
 * them to the backend, so the shell sees them after run_pending. When the backend's window manager
 * is late, moves, resizes and (un)maximizes are queued instead, and one posted turn applies them
 * all and reports Moved or Resized only for net changes against what was last reported.
 */
#include "platform/headless/window.hpp"

#include <algorithm>
#include <cmath>

#include "platform/headless/backend.hpp"
#include "platform/headless/webview.hpp"

namespace mv::platform::headless {

namespace {
// Rounds to nearest: 800 logical at scale 1.25 gives 1000, 801 gives 1001.25 and so 1001.
std::uint32_t px(double logical, double scale) {
  return static_cast<std::uint32_t>(std::lround(logical * scale));
}
}  // namespace

HeadlessWindow::HeadlessWindow(HeadlessBackend& backend, const WindowDefinition& def,
                               const std::optional<Icon>& icon, WindowEventSink sink)
    : backend_(backend),
      label_(def.label),
      sink_(std::move(sink)),
      late_(backend.late_window_manager()) {
  double scale = backend.scale_factor();
  s_.inner = {px(def.width, scale), px(def.height, scale)};
  s_.title = def.title;
  s_.decorated = def.decorations;
  s_.resizable = def.resizable;
  s_.maximizable = def.maximizable;
  s_.minimizable = def.minimizable;
  s_.closable = def.closable;
  s_.always_on_top = def.always_on_top;
  s_.visible = def.visible;
  // Focus is granted only to a window that starts visible.
  s_.focused = def.visible && def.focus;
  s_.icon = icon;
  // Minimum and maximum apply only when both dimensions are given; one alone is ignored.
  if (def.min_width && def.min_height)
    s_.min_size = PhysicalSize{px(*def.min_width, scale), px(*def.min_height, scale)};
  if (def.max_width && def.max_height)
    s_.max_size = PhysicalSize{px(*def.max_width, scale), px(*def.max_height, scale)};
  auto mons = backend.native_monitors();
  // An explicit position wins over centering; with neither, outer stays at 0,0.
  if (def.x && def.y) {
    s_.outer = {static_cast<std::int32_t>(std::lround(*def.x * scale)),
                static_cast<std::int32_t>(std::lround(*def.y * scale))};
  } else if (def.center && !mons.empty()) {
    const auto& m = mons.front();
    // Centres on the first monitor: at (0,0) with 1920x1080 and inner 800x600 this gives
    // (560,240). Signed arithmetic lets a window larger than the monitor get a negative offset.
    s_.outer = {m.position.x + (static_cast<std::int32_t>(m.size.width) -
                                static_cast<std::int32_t>(s_.inner.width)) /
                                   2,
                m.position.y + (static_cast<std::int32_t>(m.size.height) -
                                static_cast<std::int32_t>(s_.inner.height)) /
                                   2};
  }
  // Taken before maximizing so that unmaximize returns to the defined geometry.
  s_.normal_size = s_.inner;
  s_.normal_position = s_.outer;
  if (def.maximized && late_) {
    // Only queued: weak_from_this is still empty inside the constructor, so the turn is posted
    // later by schedule_window_manager.
    requests_.push_back({Request::Maximize});  // the window manager has not answered yet
  } else if (def.maximized && !mons.empty()) {
    s_.maximized = true;
    s_.outer = mons.front().position;
    s_.inner = mons.front().size;
  }
  s_.fullscreen = def.fullscreen;
  // Reported values start as the initial state, so the first turn reports only later changes.
  reported_outer_ = s_.outer;
  reported_inner_ = s_.inner;
}

Result<void> HeadlessWindow::check(const char* what) const {
  if (auto it = failures_.find(what); it != failures_.end()) {
    auto m = it->second;
    // The failure is consumed, so only the next call of that name fails; failures_ is mutable
    // because queries are const.
    failures_.erase(it);
    return fail(m);
  }
  return {};
}

template <class Read>
auto HeadlessWindow::query(const char* what, Read read) const
    -> Result<std::invoke_result_t<Read, const State&>> {
  std::lock_guard lock(mutex_);
  if (auto r = check(what); !r) return std::unexpected(r.error());
  return read(s_);
}

template <class Change>
Result<void> HeadlessWindow::operation(const char* what, const std::string& detail, Change change) {
  std::lock_guard lock(mutex_);
  if (auto r = check(what); !r) return r;
  // E.g. "set_position 10,20". Logged even when the change only queues a request.
  ops_.push_back(detail.empty() ? std::string(what) : std::string(what) + " " + detail);
  change(s_);
  return {};
}

void HeadlessWindow::emit(WindowEvent e) {
  // A weak pointer so an event posted for a window freed meanwhile is dropped.
  auto self = weak_from_this();
  backend_.post([self, e] {
    if (auto w = self.lock(); w && w->sink_) w->sink_(e);
  });
}

void HeadlessWindow::request(Request r) {
  // Caller holds mutex_.
  requests_.push_back(r);
  post_turn();
}

void HeadlessWindow::post_turn() {
  // At most one turn is pending; later requests join its queue, and an empty queue posts nothing.
  if (turn_posted_ || requests_.empty()) return;
  turn_posted_ = true;
  auto self = weak_from_this();
  backend_.post([self] {
    if (auto w = self.lock()) w->window_manager_turn();
  });
}

void HeadlessWindow::schedule_window_manager() {
  std::lock_guard lock(mutex_);
  post_turn();
}

void HeadlessWindow::apply(State& s, const Request& r) const {
  switch (r.kind) {
    case Request::Move:
      // A maximized window stays in its corner and keeps the position for later.
      s.normal_position = r.position;
      if (!s.maximized) s.outer = r.position;
      break;
    case Request::Resize: {
      PhysicalSize size = r.size;
      // Only the minimum is enforced here; max_size is not applied.
      if (s.min_size) {
        size.width = std::max(size.width, s.min_size->width);
        size.height = std::max(size.height, s.min_size->height);
      }
      s.normal_size = size;
      if (!s.maximized) s.inner = size;
      break;
    }
    case Request::Maximize:
      if (s.maximized) break;
      s.normal_size = s.inner;
      s.normal_position = s.outer;
      s.maximized = true;
      // With no monitors the window is flagged maximized but its geometry stays unchanged.
      if (auto m = monitor_of(s.outer)) {
        s.outer = m->position;
        s.inner = m->size;
      }
      break;
    case Request::Unmaximize:
      if (!s.maximized) break;
      s.maximized = false;
      s.outer = s.normal_position;
      s.inner = s.normal_size;
      break;
  }
}

void HeadlessWindow::window_manager_turn() {
  std::vector<WindowEvent> events;
  {
    std::lock_guard lock(mutex_);
    // Reset first so that requests arriving after this turn post a new one.
    turn_posted_ = false;
    // A destroyed window drops its queued requests and reports nothing.
    if (s_.destroyed) return requests_.clear();
    // All queued requests are applied in order before comparing, so set_size's Unmaximize and
    // Resize yield at most one Moved and one Resized with final values, and a move back to the
    // reported spot yields none.
    for (const auto& r : requests_) apply(s_, r);
    requests_.clear();
    if (s_.outer != reported_outer_) {
      reported_outer_ = s_.outer;
      events.push_back({WindowEvent::Kind::Moved, s_.outer});
    }
    if (s_.inner != reported_inner_) {
      reported_inner_ = s_.inner;
      events.push_back({WindowEvent::Kind::Resized, {}, s_.inner});
    }
  }
  // Called outside mutex_, so the sink may query this window.
  if (sink_)
    for (const auto& e : events) sink_(e);
}

std::optional<MonitorInfo> HeadlessWindow::monitor_of(PhysicalPosition p) const {
  auto all = backend_.native_monitors();
  if (auto m = monitor_at(all, p.x, p.y)) return m;
  if (all.empty()) return std::nullopt;
  return all.front();
}

bool HeadlessWindow::destroyed() const {
  std::lock_guard lock(mutex_);
  return s_.destroyed;
}

// ---- queries ------------------------------------------------------------------------

Result<PhysicalSize> HeadlessWindow::inner_size() const {
  return query("inner_size", [](const State& s) { return s.inner; });
}
Result<PhysicalSize> HeadlessWindow::outer_size() const {
  return query("outer_size", [](const State& s) {
    // Outer size is inner plus frame; frame is 0x0 unless set_state changes it.
    return PhysicalSize{s.inner.width + s.frame.width, s.inner.height + s.frame.height};
  });
}
Result<PhysicalPosition> HeadlessWindow::inner_position() const {
  // State keeps no separate inner position, so both position queries give s.outer.
  return query("inner_position", [](const State& s) { return s.outer; });
}
Result<PhysicalPosition> HeadlessWindow::outer_position() const {
  return query("outer_position", [](const State& s) { return s.outer; });
}
Result<double> HeadlessWindow::scale_factor() const {
  return query("scale_factor", [this](const State&) { return backend_.scale_factor(); });
}
Result<bool> HeadlessWindow::is_maximized() const {
  return query("is_maximized", [](const State& s) { return s.maximized; });
}
Result<bool> HeadlessWindow::is_minimized() const {
  return query("is_minimized", [](const State& s) { return s.minimized; });
}
Result<bool> HeadlessWindow::is_fullscreen() const {
  return query("is_fullscreen", [](const State& s) { return s.fullscreen; });
}
Result<bool> HeadlessWindow::is_decorated() const {
  return query("is_decorated", [](const State& s) { return s.decorated; });
}
Result<bool> HeadlessWindow::is_visible() const {
  return query("is_visible", [](const State& s) { return s.visible; });
}
Result<bool> HeadlessWindow::is_focused() const {
  return query("is_focused", [](const State& s) { return s.focused; });
}
Result<bool> HeadlessWindow::is_resizable() const {
  return query("is_resizable", [](const State& s) { return s.resizable; });
}
Result<bool> HeadlessWindow::is_maximizable() const {
  return query("is_maximizable", [](const State& s) { return s.maximizable; });
}
Result<bool> HeadlessWindow::is_minimizable() const {
  return query("is_minimizable", [](const State& s) { return s.minimizable; });
}
Result<bool> HeadlessWindow::is_closable() const {
  return query("is_closable", [](const State& s) { return s.closable; });
}
Result<bool> HeadlessWindow::is_always_on_top() const {
  return query("is_always_on_top", [](const State& s) { return s.always_on_top; });
}
Result<bool> HeadlessWindow::is_enabled() const {
  return query("is_enabled", [](const State& s) { return s.enabled; });
}
Result<std::string> HeadlessWindow::title() const {
  return query("title", [](const State& s) { return s.title; });
}

Result<std::vector<MonitorInfo>> HeadlessWindow::available_monitors() const {
  {
    std::lock_guard lock(mutex_);
    // The lock covers only the failure check; the monitors are read without it.
    if (auto r = check("available_monitors"); !r) return std::unexpected(r.error());
  }
  return backend_.native_monitors();
}

Result<std::optional<MonitorInfo>> HeadlessWindow::current_monitor() const {
  // No check here, so fail_next cannot make current_monitor, primary_monitor or monitor_from_point
  // fail.
  PhysicalPosition p;
  {
    std::lock_guard lock(mutex_);
    p = s_.outer;
  }
  return monitor_of(p);
}

Result<std::optional<MonitorInfo>> HeadlessWindow::primary_monitor() const {
  auto all = backend_.native_monitors();
  // An empty monitor list is a success holding no monitor, not an error.
  if (all.empty()) return std::optional<MonitorInfo>{};
  return std::optional<MonitorInfo>(all.front());
}

Result<std::optional<MonitorInfo>> HeadlessWindow::monitor_from_point(double x, double y) const {
  return monitor_at(backend_.native_monitors(), x, y);
}

// ---- operations ---------------------------------------------------------------------

Result<void> HeadlessWindow::set_title(const std::string& title) {
  return operation("set_title", "", [&](State& s) { s.title = title; });
}

Result<void> HeadlessWindow::set_decorations(bool decorated) {
  return operation("set_decorations", decorated ? "true" : "false",
                   [&](State& s) { s.decorated = decorated; });
}

Result<void> HeadlessWindow::set_position(PhysicalPosition p) {
  return operation("set_position", std::to_string(p.x) + "," + std::to_string(p.y), [&](State& s) {
    // In late mode only queued: position queries keep the old value until the turn has run.
    if (late_) return request({Request::Move, p});
    // A maximized window keeps the new position for when it leaves maximized mode.
    s.outer = p;
    s.normal_position = p;
    // Moved is posted even when p equals the current position.
    emit({WindowEvent::Kind::Moved, p});
  });
}

Result<void> HeadlessWindow::set_size(PhysicalSize size) {
  return operation("set_size", std::to_string(size.width) + "x" + std::to_string(size.height),
                   [&](State& s) {
                     if (late_) {
                       // Leaves maximized mode first, also a maximize not confirmed yet.
                       request({Request::Unmaximize});
                       return request({Request::Resize, {}, size});
                     }
                     // Leaving maximized restores only the position; the size comes from the
                     // argument.
                     if (s.maximized) {
                       s.maximized = false;
                       s.outer = s.normal_position;
                       emit({WindowEvent::Kind::Moved, s.outer});
                     }
                     // With minimum 400x300, a request for 200x500 becomes 400x500, and the
                     // Resized event carries the clamped size.
                     if (s.min_size) {
                       size.width = std::max(size.width, s.min_size->width);
                       size.height = std::max(size.height, s.min_size->height);
                     }
                     s.inner = size;
                     s.normal_size = size;
                     emit({WindowEvent::Kind::Resized, {}, size});
                   });
}

Result<void> HeadlessWindow::set_min_size(std::optional<PhysicalSize> size) {
  return operation("set_min_size", "", [&](State& s) { s.min_size = size; });
}

Result<void> HeadlessWindow::maximize() {
  return operation("maximize", "", [&](State& s) {
    // In late mode the already-maximized test happens later, in apply.
    if (late_) return request({Request::Maximize});
    if (s.maximized) return;
    auto m = monitor_of(s.outer);
    s.normal_size = s.inner;
    s.normal_position = s.outer;
    s.maximized = true;
    // With no monitor, no geometry change and no events.
    if (m) {
      s.outer = m->position;
      s.inner = m->size;
      emit({WindowEvent::Kind::Moved, s.outer});
      emit({WindowEvent::Kind::Resized, {}, s.inner});
    }
  });
}

Result<void> HeadlessWindow::unmaximize() {
  return operation("unmaximize", "", [&](State& s) {
    if (late_) return request({Request::Unmaximize});
    // Already normal: logged, but nothing changes and no event is posted.
    if (!s.maximized) return;
    s.maximized = false;
    s.outer = s.normal_position;
    s.inner = s.normal_size;
    emit({WindowEvent::Kind::Moved, s.outer});
    emit({WindowEvent::Kind::Resized, {}, s.inner});
  });
}

Result<void> HeadlessWindow::minimize() {
  // Minimize, fullscreen, show and hide change state only and post no events.
  return operation("minimize", "", [](State& s) { s.minimized = true; });
}

Result<void> HeadlessWindow::set_fullscreen(bool fullscreen) {
  return operation("set_fullscreen", fullscreen ? "true" : "false",
                   [&](State& s) { s.fullscreen = fullscreen; });
}

Result<void> HeadlessWindow::show() {
  return operation("show", "", [](State& s) {
    s.visible = true;
    // Showing also ends the minimized state.
    s.minimized = false;
  });
}

Result<void> HeadlessWindow::hide() {
  return operation("hide", "", [](State& s) { s.visible = false; });
}

Result<void> HeadlessWindow::set_focus() {
  return operation("set_focus", "", [&](State& s) {
    s.focused = true;
    // Posts Focused(true) on every call, even when already focused.
    emit({WindowEvent::Kind::Focused, {}, {}, true});
  });
}

Result<void> HeadlessWindow::close() {
  // An injected "close" failure stops here, before anything is posted.
  if (auto r = operation("close", "", [](State&) {}); !r) return r;
  auto self = weak_from_this();
  backend_.post([self] {
    auto w = self.lock();
    if (!w) return;
    // CloseRequested goes to the sink and destruction follows in the same posted task, whatever
    // the sink does.
    if (w->sink_) w->sink_({WindowEvent::Kind::CloseRequested});
    (void)w->destroy();
  });
  return {};
}

Result<void> HeadlessWindow::destroy() {
  // Tested before the operation, so a repeated destroy is neither logged nor reported.
  if (destroyed()) return {};
  if (auto r = operation("destroy", "", [](State& s) { s.destroyed = true; }); !r) return r;
  // The web view with this label is marked so that its later scripts are dropped.
  if (auto wv = backend_.web_view(label_)) wv->mark_destroyed();
  emit({WindowEvent::Kind::Destroyed});
  return {};
}

// ---- test controls ------------------------------------------------------------------

HeadlessWindow::State HeadlessWindow::state() const {
  std::lock_guard lock(mutex_);
  return s_;
}

void HeadlessWindow::set_state(const State& s) {
  std::lock_guard lock(mutex_);
  // Replaces the whole state but not the reported values and posts no event; the next turn
  // compares against the old reported values.
  s_ = s;
}

void HeadlessWindow::fail_next(std::string what, std::string message) {
  std::lock_guard lock(mutex_);
  // One pending failure per name; a second call replaces the message.
  failures_[std::move(what)] = std::move(message);
}

void HeadlessWindow::inject(const WindowEvent& event) { emit(event); }

void HeadlessWindow::user_move(PhysicalPosition p) {
  {
    std::lock_guard lock(mutex_);
    s_.outer = p;
    // Updated so a later window-manager turn does not report the user's move again.
    reported_outer_ = p;
    // While maximized, the normal position is kept for unmaximize.
    if (!s_.maximized) s_.normal_position = p;
  }
  emit({WindowEvent::Kind::Moved, p});
}

void HeadlessWindow::user_resize(PhysicalSize size) {
  {
    std::lock_guard lock(mutex_);
    s_.inner = size;
    reported_inner_ = size;
    if (!s_.maximized) s_.normal_size = size;
  }
  emit({WindowEvent::Kind::Resized, {}, size});
}

std::vector<std::string> HeadlessWindow::operations() const {
  std::lock_guard lock(mutex_);
  return ops_;
}

void HeadlessWindow::clear_operations() {
  std::lock_guard lock(mutex_);
  ops_.clear();
}

}  // namespace mv::platform::headless
