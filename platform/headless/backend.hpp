#pragma once
// A deterministic in-process backend for tests: windows with size, position and state,
// a configurable monitor list, injected events, scheme requests and messages fed in by
// the test, evaluated scripts recorded. No real window system is touched.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.hpp"

namespace mv::platform::headless {

class HeadlessWindow;
class HeadlessWebView;

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  // Backend
  void post(std::function<void()> task) override;
  bool post_if_running(std::function<void()>& task) override;
  bool on_ui_thread() const override;
  int run(std::function<void()> started) override;
  bool quit(int code) override;
  bool running() const override;
  std::string ui_language() const override { return language_; }

  // ---- test controls ----
  // Makes the calling thread the UI thread (the constructing thread is by default).
  void adopt_ui_thread();
  // Runs posted tasks until none is left (on the calling thread, which must be the UI
  // thread). Returns how many ran.
  std::size_t run_pending();
  void set_monitors(std::vector<MonitorInfo> monitors);
  void set_ui_language(std::string language) { language_ = std::move(language); }
  void set_scale_factor(double scale) { scale_ = scale; }
  // A window manager that answers late, as a real one does. Moves, resizes and
  // (un)maximizing asked for by the shell are only requests: they take effect when the
  // window manager's turn comes, a UI task posted after the request; one turn answers
  // every request made since the last, and reports the end result with at most one Moved
  // and one Resized event (configure events coalesce). Until then the queries report what
  // the window manager last confirmed; a window whose definition makes it maximized is
  // not maximized before the first turn. Affects windows created afterwards.
  void set_late_window_manager(bool late) { late_window_manager_ = late; }
  bool late_window_manager() const { return late_window_manager_; }
  double scale_factor() const { return scale_; }
  // Makes window/web view creation fail with `message` (once).
  void fail_next_creation(std::string message) { fail_next_ = std::move(message); }

  // The native objects behind the shell's windows and web views, for the test to drive.
  std::shared_ptr<HeadlessWindow> window(const std::string& label) const;
  std::shared_ptr<HeadlessWebView> web_view(const std::string& label) const;

 protected:
  Result<std::shared_ptr<NativeWindow>> create_native_window(
      const WindowDefinition& definition, const std::optional<Icon>& default_icon,
      WindowEventSink events) override;
  Result<std::shared_ptr<NativeWebView>> create_native_web_view(
      const std::shared_ptr<NativeWindow>& window, WebViewConfig config) override;
  std::vector<MonitorInfo> native_monitors() const override;

 private:
  friend class HeadlessWindow;
  std::optional<std::string> take_failure();

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::thread::id ui_thread_;
  bool running_ = false;
  std::optional<int> quit_code_;
  std::vector<MonitorInfo> monitors_;
  std::string language_ = "en-US";
  double scale_ = 1.0;
  bool late_window_manager_ = false;
  std::optional<std::string> fail_next_;
  std::map<std::string, std::weak_ptr<HeadlessWindow>> windows_;
  std::map<std::string, std::weak_ptr<HeadlessWebView>> web_views_;
  std::condition_variable wake_;
};

}  // namespace mv::platform::headless