/*
 * Implements the headless backend's task loop and bookkeeping: tasks posted from any thread go
 * into one mutex-guarded queue, which run() drains on the UI thread and run_pending() drains on
 * demand for tests. Windows and web views created here are remembered by label through weak
 * pointers, so a test can reach them later without keeping them alive. A failure set by the test
 * is consumed by whichever window or web view creation comes next. The monitor list starts as one
 * 1920x1080 display at the origin with scale 1.
 */
#include "platform/headless/backend.hpp"

#include "platform/headless/webview.hpp"
#include "platform/headless/window.hpp"

namespace mv::platform::headless {

HeadlessBackend::HeadlessBackend() : ui_thread_(std::this_thread::get_id()) {
  monitors_.push_back(MonitorInfo{"headless-0", {0, 0}, {1920, 1080}, 1.0});
}

HeadlessBackend::~HeadlessBackend() = default;

void HeadlessBackend::adopt_ui_thread() {
  std::lock_guard lock(mutex_);
  ui_thread_ = std::this_thread::get_id();
}

// Moves the message out and clears it under the lock, so only one creation call sees a given
// failure.
std::optional<std::string> HeadlessBackend::take_failure() {
  std::lock_guard lock(mutex_);
  auto message = std::move(fail_next_);
  fail_next_.reset();
  return message;
}

Result<std::shared_ptr<NativeWindow>> HeadlessBackend::create_native_window(
    const WindowDefinition& def, const std::optional<Icon>& icon, WindowEventSink events) {
  if (auto message = take_failure()) return fail(*message);
  auto w = std::make_shared<HeadlessWindow>(*this, def, icon, std::move(events));
  // This runs before the window is registered under its label.
  w->schedule_window_manager();
  std::lock_guard lock(mutex_);
  // A later window with the same label replaces this entry, and because the map holds weak
  // pointers, window() returns null once the window is freed.
  windows_[def.label] = w;
  return w;
}

Result<std::shared_ptr<NativeWebView>> HeadlessBackend::create_native_web_view(
    const std::shared_ptr<NativeWindow>& window, WebViewConfig config) {
  if (auto message = take_failure()) return fail(*message);
  // The label is copied first because config is moved into the web view on the next line.
  auto label = config.label;
  // Every window of this backend is one of these.
  auto wv = std::make_shared<HeadlessWebView>(
      *this, std::static_pointer_cast<HeadlessWindow>(window), std::move(config));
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

// The task is taken by reference and moved from only when it is accepted, so on false the caller
// still holds it.
bool HeadlessBackend::post_if_running(std::function<void()>& task) {
  {
    std::lock_guard lock(mutex_);
    // Once quit() is asked for, the loop only finishes what was queued before.
    if (!running_ || quit_code_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_all();
  return true;
}

bool HeadlessBackend::on_ui_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == ui_thread_;
}

// Each task runs with the lock released, so it may post more tasks, and this same call then runs
// them too: a task that posts one more gives a count of 2.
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

// Resetting quit_code_ lets run() be entered again after an earlier run ended, and because
// running_ is already true when `started` runs, a quit() from inside it is accepted.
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
      // The predicate is rechecked after every wakeup, so a spurious wakeup just waits again.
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
  // The loop only breaks while quit_code_ holds a value, so this dereference has one to read.
  return *quit_code_;
}

bool HeadlessBackend::quit(int code) {
  {
    std::lock_guard lock(mutex_);
    // Only the first quit() of a run is accepted: its code is the one run() returns.
    if (!running_ || quit_code_) return false;
    quit_code_ = code;
  }
  wake_.notify_all();
  return true;
}

bool HeadlessBackend::running() const {
  std::lock_guard lock(mutex_);
  // Reports false as soon as quit is asked for, even while the loop still drains earlier tasks.
  return running_ && !quit_code_;
}

std::vector<MonitorInfo> HeadlessBackend::native_monitors() const {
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

}  // namespace mv::platform::headless
