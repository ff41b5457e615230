#pragma once
// The platform seam: one implementation per backend (gtk/, headless/, later win32/).
#include <functional>
#include <memory>
#include <vector>

#include "base/error.hpp"
#include "platform/window_definition.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"

namespace mv {

class Backend {
 public:
  virtual ~Backend() = default;

  virtual Result<std::shared_ptr<Window>> create_window(const WindowDefinition& definition,
                                                        const std::optional<Icon>& default_icon,
                                                        WindowEventSink events) = 0;
  virtual Result<std::shared_ptr<WebView>> create_web_view(const std::shared_ptr<Window>& window,
                                                           WebViewConfig config) = 0;

  // The one post-to-UI primitive: runs `task` on the UI thread soon. Any thread.
  virtual void post(std::function<void()> task) = 0;
  virtual bool on_ui_thread() const = 0;

  // Runs the event loop; `started` runs on the UI thread once the loop runs. Returns
  // the code given to quit().
  virtual int run(std::function<void()> started) = 0;
  // Ends the loop with `code`; false when the loop is not running.
  virtual bool quit(int code) = 0;
  virtual bool running() const = 0;

  virtual std::vector<MonitorInfo> monitors() const = 0;
  // The user's UI language as a locale name ("en-US"); empty when unknown.
  virtual std::string ui_language() const = 0;
};

// The desktop backend chosen at build time.
std::unique_ptr<Backend> make_desktop_backend();

// Runs `fn` on the UI thread and waits for its result; runs it directly when already
// there. Must not be called while holding a lock a UI-thread handler takes.
template <class Fn>
auto run_on_ui(Backend& backend, Fn&& fn) -> decltype(fn());

}  // namespace mv

#include "platform/backend_inl.hpp"
