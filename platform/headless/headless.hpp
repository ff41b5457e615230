#pragma once
// A deterministic in-process backend for tests: windows with size, position and state,
// a configurable monitor list, injected events, scheme requests and messages fed in by
// the test, evaluated scripts recorded. No real window system is touched.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.hpp"

namespace mv::headless {

class HeadlessWindow;
class HeadlessWebView;

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  // Backend
  Result<std::shared_ptr<Window>> create_window(const WindowDefinition& definition,
                                                const std::optional<Icon>& default_icon,
                                                WindowEventSink events) override;
  Result<std::shared_ptr<WebView>> create_web_view(const std::shared_ptr<Window>& window,
                                                   WebViewConfig config) override;
  void post(std::function<void()> task) override;
  bool on_ui_thread() const override;
  int run(std::function<void()> started) override;
  bool quit(int code) override;
  bool running() const override;
  std::vector<MonitorInfo> monitors() const override;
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
  double scale_factor() const { return scale_; }
  // Makes window/web view creation fail with `message` (once).
  void fail_next_creation(std::string message) { fail_next_ = std::move(message); }

  std::shared_ptr<HeadlessWindow> window(const std::string& label) const;
  std::shared_ptr<HeadlessWebView> web_view(const std::string& label) const;

 private:
  friend class HeadlessWindow;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::thread::id ui_thread_;
  bool running_ = false;
  std::optional<int> quit_code_;
  std::vector<MonitorInfo> monitors_;
  std::string language_ = "en-US";
  double scale_ = 1.0;
  std::optional<std::string> fail_next_;
  std::map<std::string, std::weak_ptr<HeadlessWindow>> windows_;
  std::map<std::string, std::weak_ptr<HeadlessWebView>> web_views_;
  std::condition_variable wake_;
};

// A window whose state is plain data. Operations change the state and post the events a
// window system would send (moved, resized, ...), so a test sees them after run_pending().
class HeadlessWindow : public Window, public std::enable_shared_from_this<HeadlessWindow> {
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
    PhysicalSize normal_size{800, 600};        // size to return to when un-maximizing
    PhysicalPosition normal_position{0, 0};
    bool destroyed = false;
    std::optional<Icon> icon;
  };

  HeadlessWindow(HeadlessBackend& backend, const WindowDefinition& def, const std::optional<Icon>& icon,
                 WindowEventSink sink);

  const std::string& label() const override { return label_; }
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

 private:
  Result<void> check(const char* what) const;
  void emit(WindowEvent e);
  std::optional<MonitorInfo> monitor_at(PhysicalPosition p) const;
  HeadlessBackend& backend_;
  std::string label_;
  WindowEventSink sink_;
  mutable std::mutex mutex_;
  State s_;
  mutable std::map<std::string, std::string> failures_;
  std::vector<std::string> ops_;
};

class HeadlessWebView : public WebView {
 public:
  HeadlessWebView(HeadlessBackend& backend, std::shared_ptr<Window> window, WebViewConfig config);

  const std::string& label() const override { return config_.label; }
  std::shared_ptr<Window> window() const override { return window_.lock(); }
  void evaluate_script(std::string script) override;
  Result<std::string> url() const override;
  Result<void> navigate(const std::string& url) override;
  Result<PhysicalPosition> position() const override { return PhysicalPosition{0, 0}; }
  Result<PhysicalSize> size() const override;
  Result<void> set_devtools_open(bool) override { return {}; }

  // ---- test controls ----
  const WebViewConfig& config() const { return config_; }
  // Sends a request to the scheme handler registered under `scheme` and returns the
  // answer once the handler responds (possibly from another thread).
  std::future<SchemeResponse> request(const std::string& scheme, SchemeRequest request);
  // Convenience: waits for the answer, running posted UI tasks meanwhile.
  SchemeResponse request_sync(const std::string& scheme, SchemeRequest request);
  // Delivers a text through the message route from a document at `source_url`.
  void post_message(const std::string& source_url, const std::string& text);
  // Asks the new-window handler about `url`; nullopt when it does not parse.
  std::optional<NewWindowDecision> request_new_window(const std::string& url);
  std::vector<std::string> scripts() const;  // evaluated so far
  void clear_scripts();
  // Waits (running posted UI tasks) until at least `n` scripts were evaluated.
  bool wait_for_scripts(std::size_t n, int timeout_ms = 5000);
  void mark_destroyed();

 private:
  HeadlessBackend& backend_;
  std::weak_ptr<Window> window_;
  WebViewConfig config_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::string url_;
  std::vector<std::string> scripts_;
  bool destroyed_ = false;
};

}  // namespace mv::headless
