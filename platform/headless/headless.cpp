/*
 * Implements the in-process test backend together with its windows and web views. The backend
 * queues tasks and runs them in its loop. Windows answer every query and operation from one State
 * record. Web views record scripts and pass scheme requests, messages and new-window requests to
 * the handlers in their config. State changes take effect at once under the window's mutex, but
 * the events they cause are posted to the backend queue, so the sink sees them only when the queue
 * next runs. Each window operation that passes check() is appended to a log that tests read with
 * operations(). Tests steer windows directly through set_state, user_move, user_resize, inject and
 * fail_next.
 */
#include "platform/headless/headless.hpp"

#include <chrono>
#include <cmath>

namespace mv::headless {

// ---------------- HeadlessBackend ----------------

HeadlessBackend::HeadlessBackend() : ui_thread_(std::this_thread::get_id()) {
  monitors_.push_back(MonitorInfo{"headless-0", {0, 0}, {1920, 1080}, 1.0});
}

HeadlessBackend::~HeadlessBackend() = default;

void HeadlessBackend::adopt_ui_thread() {
  std::lock_guard lock(mutex_);
  ui_thread_ = std::this_thread::get_id();
}

Result<std::shared_ptr<Window>> HeadlessBackend::create_window(const WindowDefinition& def,
                                                               const std::optional<Icon>& icon,
                                                               WindowEventSink events) {
  // The failure set by fail_next_creation is used once, by whichever creation comes next.
  if (fail_next_) {
    auto m = std::move(*fail_next_);
    fail_next_.reset();
    return fail(m);
  }
  auto w = std::make_shared<HeadlessWindow>(*this, def, icon, std::move(events));
  std::lock_guard lock(mutex_);
  windows_[def.label] = w;
  return w;
}

Result<std::shared_ptr<WebView>> HeadlessBackend::create_web_view(const std::shared_ptr<Window>& window,
                                                                  WebViewConfig config) {
  if (fail_next_) {
    auto m = std::move(*fail_next_);
    fail_next_.reset();
    return fail(m);
  }
  auto label = config.label;
  auto wv = std::make_shared<HeadlessWebView>(*this, window, std::move(config));
  std::lock_guard lock(mutex_);
  web_views_[label] = wv;
  return wv;
}

void HeadlessBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_all();
}

bool HeadlessBackend::on_ui_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == ui_thread_;
}

std::size_t HeadlessBackend::run_pending() {
  std::size_t n = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return n;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    ++n;
  }
}

// Runs `started` after the loop is marked running, then runs tasks one at a time with the lock
// released until quit is asked for and the queue is empty.
int HeadlessBackend::run(std::function<void()> started) {
  {
    std::lock_guard lock(mutex_);
    ui_thread_ = std::this_thread::get_id();
    running_ = true;
    quit_code_.reset();
  }
  if (started) started();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quit_code_.has_value() || !queue_.empty(); });
      // Tasks posted before the quit still run, as in a real loop.
      if (quit_code_ && queue_.empty()) break;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
  std::lock_guard lock(mutex_);
  running_ = false;
  return *quit_code_;
}

// Only the first quit() of a run is accepted; its code is what run() returns.
bool HeadlessBackend::quit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!running_ || quit_code_) return false;
    quit_code_ = code;
  }
  wake_.notify_all();
  return true;
}

bool HeadlessBackend::running() const {
  std::lock_guard lock(mutex_);
  return running_ && !quit_code_;
}

std::vector<MonitorInfo> HeadlessBackend::monitors() const {
  std::lock_guard lock(mutex_);
  return monitors_;
}

void HeadlessBackend::set_monitors(std::vector<MonitorInfo> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

std::shared_ptr<HeadlessWindow> HeadlessBackend::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.lock();
}

std::shared_ptr<HeadlessWebView> HeadlessBackend::web_view(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = web_views_.find(label);
  return it == web_views_.end() ? nullptr : it->second.lock();
}

// ---------------- HeadlessWindow ----------------

namespace {
// Rounds half away from zero: 800 logical at scale 1.25 gives 1000, and 801 gives 1001.25, which
// becomes 1001.
std::uint32_t px(double logical, double scale) {
  return static_cast<std::uint32_t>(std::lround(logical * scale));
}
}  // namespace

HeadlessWindow::HeadlessWindow(HeadlessBackend& backend, const WindowDefinition& def,
                               const std::optional<Icon>& icon, WindowEventSink sink)
    : backend_(backend), label_(def.label), sink_(std::move(sink)) {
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
  // A window created hidden never starts focused, even if its definition asks for focus.
  s_.focused = def.visible && def.focus;
  s_.icon = icon;
  // Each limit is applied only when both of its dimensions are given; a lone width is ignored.
  if (def.min_width && def.min_height) s_.min_size = PhysicalSize{px(*def.min_width, scale), px(*def.min_height, scale)};
  if (def.max_width && def.max_height) s_.max_size = PhysicalSize{px(*def.max_width, scale), px(*def.max_height, scale)};
  auto mons = backend.monitors();
  // An explicit position wins over centering; with neither, outer keeps its default-constructed
  // value.
  if (def.x && def.y) {
    s_.outer = {static_cast<std::int32_t>(std::lround(*def.x * scale)),
                static_cast<std::int32_t>(std::lround(*def.y * scale))};
  } else if (def.center && !mons.empty()) {
    const auto& m = mons.front();
    // Centers the inner size, not the outer one, on the first monitor: an 800x600 window on a
    // 1920x1080 monitor at 0,0 lands at 560,240.
    s_.outer = {m.position.x + (static_cast<std::int32_t>(m.size.width) - static_cast<std::int32_t>(s_.inner.width)) / 2,
                m.position.y + (static_cast<std::int32_t>(m.size.height) - static_cast<std::int32_t>(s_.inner.height)) / 2};
  }
  // The unmaximized geometry is saved before the maximized override below, so unmaximize()
  // restores the geometry from the definition.
  s_.normal_size = s_.inner;
  s_.normal_position = s_.outer;
  // Maximizing fills the first monitor; with no monitors the window stays unmaximized.
  if (def.maximized && !mons.empty()) {
    s_.maximized = true;
    s_.outer = mons.front().position;
    s_.inner = mons.front().size;
  }
  s_.fullscreen = def.fullscreen;
}

// A destroyed window fails every query and operation. Otherwise a failure queued by fail_next
// under this exact name is returned once and then removed, so the next call succeeds.
Result<void> HeadlessWindow::check(const char* what) const {
  if (s_.destroyed) return fail("window destroyed");
  if (auto it = failures_.find(what); it != failures_.end()) {
    auto m = it->second;
    failures_.erase(it);
    return fail(m);
  }
  return {};
}

// The event is copied into the task and delivered later on the UI loop; the weak pointer drops the
// event if the window is freed before then.
void HeadlessWindow::emit(WindowEvent e) {
  auto self = weak_from_this();
  backend_.post([self, e] {
    if (auto w = self.lock(); w && w->sink_) w->sink_(e);
  });
}

// Each query locks, runs check() under the query's own name (so fail_next("is_visible", ...)
// affects only is_visible), then returns the expression from the state.
#define MV_QUERY(name, expr)                              \
  auto HeadlessWindow::name() const->decltype(name()) {   \
    std::lock_guard lock(mutex_);                         \
    if (auto r = check(#name); !r) return std::unexpected(r.error()); \
    return expr;                                          \
  }

MV_QUERY(inner_size, s_.inner)
MV_QUERY(outer_size, (PhysicalSize{s_.inner.width + s_.frame.width, s_.inner.height + s_.frame.height}))
MV_QUERY(inner_position, s_.outer)
MV_QUERY(outer_position, s_.outer)
MV_QUERY(scale_factor, backend_.scale_factor())
MV_QUERY(is_maximized, s_.maximized)
MV_QUERY(is_minimized, s_.minimized)
MV_QUERY(is_fullscreen, s_.fullscreen)
MV_QUERY(is_decorated, s_.decorated)
MV_QUERY(is_visible, s_.visible)
MV_QUERY(is_focused, s_.focused)
MV_QUERY(is_resizable, s_.resizable)
MV_QUERY(is_maximizable, s_.maximizable)
MV_QUERY(is_minimizable, s_.minimizable)
MV_QUERY(is_closable, s_.closable)
MV_QUERY(is_always_on_top, s_.always_on_top)
MV_QUERY(is_enabled, s_.enabled)
MV_QUERY(title, s_.title)
#undef MV_QUERY

Result<std::vector<MonitorInfo>> HeadlessWindow::available_monitors() const {
  {
    std::lock_guard lock(mutex_);
    if (auto r = check("available_monitors"); !r) return std::unexpected(r.error());
  }
  // The monitor list is read after the window lock is released, so the two mutexes are never held
  // together here.
  return backend_.monitors();
}

// Each monitor covers a half-open range: a point at x = position.x + width falls outside it. The
// first monitor containing the point is returned.
std::optional<MonitorInfo> HeadlessWindow::monitor_at(PhysicalPosition p) const {
  for (const auto& m : backend_.monitors()) {
    if (p.x >= m.position.x && p.x < m.position.x + static_cast<std::int32_t>(m.size.width) &&
        p.y >= m.position.y && p.y < m.position.y + static_cast<std::int32_t>(m.size.height))
      return m;
  }
  return std::nullopt;
}

Result<std::optional<MonitorInfo>> HeadlessWindow::current_monitor() const {
  PhysicalPosition p;
  {
    std::lock_guard lock(mutex_);
    p = s_.outer;
  }
  // A window whose position is off every monitor reports the first monitor, and reports none only
  // when the list is empty.
  auto m = monitor_at(p);
  if (!m) {
    auto all = backend_.monitors();
    if (!all.empty()) m = all.front();
  }
  return m;
}

Result<std::optional<MonitorInfo>> HeadlessWindow::primary_monitor() const {
  auto all = backend_.monitors();
  if (all.empty()) return std::optional<MonitorInfo>{};
  return std::optional<MonitorInfo>(all.front());
}

Result<std::optional<MonitorInfo>> HeadlessWindow::monitor_from_point(double x, double y) const {
  // The casts truncate toward zero, so 99.9 becomes 99 and -0.5 becomes 0.
  return monitor_at({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
}

// Locks and checks first, then logs the operation name. A failed operation is therefore not
// logged, and the lock stays held to the end of the enclosing block.
#define MV_OP_BEGIN(what)                                               \
  std::lock_guard lock(mutex_);                                         \
  if (auto r = check(what); !r) return std::unexpected(r.error());      \
  ops_.push_back(what)

Result<void> HeadlessWindow::set_title(const std::string& title) {
  MV_OP_BEGIN("set_title");
  s_.title = title;
  return {};
}

Result<void> HeadlessWindow::set_decorations(bool decorated) {
  MV_OP_BEGIN("set_decorations");
  ops_.back() += decorated ? " true" : " false";
  s_.decorated = decorated;
  return {};
}

Result<void> HeadlessWindow::set_position(PhysicalPosition p) {
  MV_OP_BEGIN("set_position");
  // The argument is appended to the logged name, for example "set_position 10,-5".
  ops_.back() += " " + std::to_string(p.x) + "," + std::to_string(p.y);
  // A maximized window keeps the new position for when it leaves maximized mode.
  s_.outer = p;
  s_.normal_position = p;
  emit({WindowEvent::Kind::Moved, p});
  return {};
}

Result<void> HeadlessWindow::set_size(PhysicalSize size) {
  MV_OP_BEGIN("set_size");
  ops_.back() += " " + std::to_string(size.width) + "x" + std::to_string(size.height);
  // Resizing a maximized window first leaves maximized mode at the saved position and posts a
  // Moved event, which the sink receives before Resized.
  if (s_.maximized) {
    s_.maximized = false;
    s_.outer = s_.normal_position;
    emit({WindowEvent::Kind::Moved, s_.outer});
  }
  // Only the minimum size limits the request: with a minimum of 400x300, a request of 200x500
  // gives 400x500.
  if (s_.min_size) {
    size.width = std::max(size.width, s_.min_size->width);
    size.height = std::max(size.height, s_.min_size->height);
  }
  s_.inner = size;
  s_.normal_size = size;
  emit({WindowEvent::Kind::Resized, {}, size});
  return {};
}

Result<void> HeadlessWindow::set_min_size(std::optional<PhysicalSize> size) {
  MV_OP_BEGIN("set_min_size");
  s_.min_size = size;
  return {};
}

// Maximizing an already maximized window is logged but changes nothing and posts no events.
Result<void> HeadlessWindow::maximize() {
  MV_OP_BEGIN("maximize");
  if (s_.maximized) return {};
  std::optional<MonitorInfo> m;
  {
    auto all = backend_.monitors();
    // There is no break, so when monitors overlap, the last one containing the window's position
    // is used; a position off every monitor falls back to the first.
    for (const auto& mon : all)
      if (s_.outer.x >= mon.position.x && s_.outer.x < mon.position.x + static_cast<std::int32_t>(mon.size.width) &&
          s_.outer.y >= mon.position.y && s_.outer.y < mon.position.y + static_cast<std::int32_t>(mon.size.height))
        m = mon;
    if (!m && !all.empty()) m = all.front();
  }
  // The current geometry is saved even when no monitor is found, in which case only the flag
  // changes and no event is posted.
  s_.normal_size = s_.inner;
  s_.normal_position = s_.outer;
  s_.maximized = true;
  if (m) {
    s_.outer = m->position;
    s_.inner = m->size;
    emit({WindowEvent::Kind::Moved, s_.outer});
    emit({WindowEvent::Kind::Resized, {}, s_.inner});
  }
  return {};
}

Result<void> HeadlessWindow::unmaximize() {
  MV_OP_BEGIN("unmaximize");
  // Unmaximizing a window that is not maximized is logged but posts no events.
  if (!s_.maximized) return {};
  s_.maximized = false;
  s_.outer = s_.normal_position;
  s_.inner = s_.normal_size;
  emit({WindowEvent::Kind::Moved, s_.outer});
  emit({WindowEvent::Kind::Resized, {}, s_.inner});
  return {};
}

Result<void> HeadlessWindow::minimize() {
  MV_OP_BEGIN("minimize");
  s_.minimized = true;
  return {};
}

Result<void> HeadlessWindow::set_fullscreen(bool fullscreen) {
  MV_OP_BEGIN("set_fullscreen");
  ops_.back() += fullscreen ? " true" : " false";
  s_.fullscreen = fullscreen;
  return {};
}

Result<void> HeadlessWindow::show() {
  MV_OP_BEGIN("show");
  s_.visible = true;
  // Showing a window also clears its minimized state.
  s_.minimized = false;
  return {};
}

Result<void> HeadlessWindow::hide() {
  MV_OP_BEGIN("hide");
  s_.visible = false;
  return {};
}

Result<void> HeadlessWindow::set_focus() {
  MV_OP_BEGIN("set_focus");
  s_.focused = true;
  emit({WindowEvent::Kind::Focused, {}, {}, true});
  return {};
}

// The operation is checked and logged in its own block, so the lock is released before posting.
// The posted task sends CloseRequested, then destroys the window whatever the sink did; if the
// window was already destroyed, that destroy fails its check and the result is dropped.
Result<void> HeadlessWindow::close() {
  {
    MV_OP_BEGIN("close");
  }
  auto self = weak_from_this();
  backend_.post([self] {
    auto w = self.lock();
    if (!w) return;
    if (w->sink_) w->sink_({WindowEvent::Kind::CloseRequested});
    (void)w->destroy();
  });
  return {};
}

// The flag is set under the lock, and the lock is released before the backend's mutex is taken for
// the web view lookup and the posting of the event.
Result<void> HeadlessWindow::destroy() {
  {
    MV_OP_BEGIN("destroy");
    s_.destroyed = true;
  }
  // The web view with the same label stops recording scripts from here on.
  if (auto wv = backend_.web_view(label_)) wv->mark_destroyed();
  emit({WindowEvent::Kind::Destroyed});
  return {};
}
#undef MV_OP_BEGIN

// Returns a copy taken under the lock, so the test can read it while the window keeps changing.
HeadlessWindow::State HeadlessWindow::state() const {
  std::lock_guard lock(mutex_);
  return s_;
}

// Replaces the whole state at once without posting any event or logging an operation.
void HeadlessWindow::set_state(const State& s) {
  std::lock_guard lock(mutex_);
  s_ = s;
}

// A second failure queued for the same name replaces the first, since only one is kept per name.
void HeadlessWindow::fail_next(std::string what, std::string message) {
  std::lock_guard lock(mutex_);
  failures_[std::move(what)] = std::move(message);
}

void HeadlessWindow::inject(const WindowEvent& event) { emit(event); }

// Simulates the user: the event is posted as for a shell request, but nothing is logged. A
// maximized window keeps its saved position for when it leaves maximized mode.
void HeadlessWindow::user_move(PhysicalPosition p) {
  {
    std::lock_guard lock(mutex_);
    s_.outer = p;
    if (!s_.maximized) s_.normal_position = p;
  }
  emit({WindowEvent::Kind::Moved, p});
}

void HeadlessWindow::user_resize(PhysicalSize size) {
  {
    std::lock_guard lock(mutex_);
    s_.inner = size;
    if (!s_.maximized) s_.normal_size = size;
  }
  emit({WindowEvent::Kind::Resized, {}, size});
}

std::vector<std::string> HeadlessWindow::operations() const {
  std::lock_guard lock(mutex_);
  return ops_;
}

// ---------------- HeadlessWebView ----------------

HeadlessWebView::HeadlessWebView(HeadlessBackend& backend, std::shared_ptr<Window> window, WebViewConfig config)
    : backend_(backend), window_(window), config_(std::move(config)), url_(config_.start_url) {}

// Scripts sent after the window is destroyed are dropped. The notify wakes wait_for_scripts.
void HeadlessWebView::evaluate_script(std::string script) {
  {
    std::lock_guard lock(mutex_);
    if (destroyed_) return;
    scripts_.push_back(std::move(script));
  }
  cv_.notify_all();
}

Result<std::string> HeadlessWebView::url() const {
  std::lock_guard lock(mutex_);
  return url_;
}

Result<void> HeadlessWebView::navigate(const std::string& url) {
  std::lock_guard lock(mutex_);
  url_ = url;
  return {};
}

Result<PhysicalSize> HeadlessWebView::size() const {
  // Reports the window's inner size, and fails once the window is freed.
  if (auto w = window_.lock()) return w->inner_size();
  return fail("window destroyed");
}

// An unknown scheme gets an immediate 404 without reaching any handler. Otherwise the handler is
// called on the calling thread, and the future becomes ready whenever the handler calls the
// responder, which may be later.
std::future<SchemeResponse> HeadlessWebView::request(const std::string& scheme, SchemeRequest req) {
  auto promise = std::make_shared<std::promise<SchemeResponse>>();
  auto future = promise->get_future();
  auto it = config_.schemes.find(scheme);
  if (it == config_.schemes.end()) {
    promise->set_value(SchemeResponse{404, {}, {}});
    return future;
  }
  it->second(config_.label, std::move(req), SchemeResponder([promise](SchemeResponse r) { promise->set_value(std::move(r)); }));
  return future;
}

SchemeResponse HeadlessWebView::request_sync(const std::string& scheme, SchemeRequest req) {
  auto f = request(scheme, std::move(req));
  while (f.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) backend_.run_pending();
  return f.get();
}

void HeadlessWebView::post_message(const std::string& source_url, const std::string& text) {
  if (config_.on_message) config_.on_message(config_.label, source_url, text);
}

// A URL that does not parse is denied. With no handler configured the request is allowed;
// otherwise the handler decides, given default features.
std::optional<NewWindowDecision> HeadlessWebView::request_new_window(const std::string& url) {
  auto parsed = Url::parse(url);
  if (!parsed) return std::nullopt;  // never reaches the handler: denied
  if (!config_.new_window) return NewWindowDecision::Allow;
  return config_.new_window(*parsed, NewWindowFeatures{});
}

std::vector<std::string> HeadlessWebView::scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}

void HeadlessWebView::clear_scripts() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

// The lock is released during run_pending because each loop pass takes a fresh unique_lock. Each
// pass checks the count before the deadline, so n = 0 returns true at once, and the 2 ms wait
// keeps the loop running UI tasks while it waits.
bool HeadlessWebView::wait_for_scripts(std::size_t n, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    backend_.run_pending();
    std::unique_lock lock(mutex_);
    if (scripts_.size() >= n) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    cv_.wait_for(lock, std::chrono::milliseconds(2));
  }
}

void HeadlessWebView::mark_destroyed() {
  std::lock_guard lock(mutex_);
  destroyed_ = true;
}

}  // namespace mv::headless
