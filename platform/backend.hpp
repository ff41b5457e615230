#pragma once
// The platform seam: one implementation per backend (gtk/, headless/, later win32/).
//
// A backend supplies the event loop, its one post-to-UI primitive and native windows and
// web views (platform/native.hpp) whose methods run on the UI thread only. The portable
// half here wraps them in Window and WebView, which carry every call to the UI thread:
// a backend never has to do that hop itself.
#include <functional>
#include <memory>
#include <vector>

#include "base/error.hpp"
#include "platform/native.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"
#include "platform/window_definition.hpp"

namespace mv::platform {

class Backend {
 public:
  virtual ~Backend() = default;

  // Any thread: the native window is made on the UI thread. `events` are delivered on
  // the UI thread.
  Result<std::shared_ptr<Window>> create_window(const WindowDefinition& definition,
                                                const std::optional<Icon>& default_icon,
                                                WindowEventSink events);
  // Any thread: a web view filling `window`, made on the UI thread.
  Result<std::shared_ptr<WebView>> create_web_view(const std::shared_ptr<Window>& window,
                                                   WebViewConfig config);
  // Any thread.
  std::vector<MonitorInfo> monitors() const;

  // The one post-to-UI primitive: runs `task` on the UI thread soon, after everything
  // posted before it. Any thread.
  virtual void post(std::function<void()> task) = 0;
  // Posts `task` (moving it out) when the loop runs and returns true; returns false and
  // leaves `task` alone when it does not. A task posted here always runs: the loop runs
  // it, or the UI thread does as the loop ends. Any thread.
  virtual bool post_if_running(std::function<void()>& task) = 0;
  virtual bool on_ui_thread() const = 0;

  // Runs the event loop; `started` runs on the UI thread once the loop runs. Returns
  // the code given to quit().
  virtual int run(std::function<void()> started) = 0;
  // Ends the loop with `code`; false when the loop is not running.
  virtual bool quit(int code) = 0;
  virtual bool running() const = 0;

  // The user's UI language as a locale name ("en-US"); empty when unknown. Any thread.
  virtual std::string ui_language() const = 0;

 protected:
  // UI thread.
  virtual Result<std::shared_ptr<NativeWindow>> create_native_window(
      const WindowDefinition& definition, const std::optional<Icon>& default_icon,
      WindowEventSink events) = 0;
  // UI thread; `window` is one of this backend's windows and not destroyed.
  virtual Result<std::shared_ptr<NativeWebView>> create_native_web_view(
      const std::shared_ptr<NativeWindow>& window, WebViewConfig config) = 0;
  // UI thread.
  virtual std::vector<MonitorInfo> native_monitors() const = 0;
};

// The desktop backend chosen at build time.
std::unique_ptr<Backend> make_desktop_backend();

// Runs `fn` on the UI thread and waits for its result; runs it directly when already
// there or when the loop is not running (nothing else touches the UI then). Must not be
// called while holding a lock a UI-thread handler takes.
template <class Fn>
auto run_on_ui(Backend& backend, Fn&& fn) -> decltype(fn());

}  // namespace mv::platform
#include "platform/backend_inl.hpp"
