// The desktop backend of the Windows build: Win32 windows and the system's web view
// runtime.
#include "platform/backend.hpp"

#include <windows.h>

#include <atomic>

#include "platform/win32/backend/loader.hpp"
#include "platform/win32/backend/ui.hpp"
#include "platform/win32/backend/webview.hpp"
#include "platform/win32/backend/window.hpp"
#include "platform/win32/win32.hpp"

namespace mv::platform {

namespace {

class Win32Backend final : public Backend {
 public:
  Win32Backend() {
    // Sizes and positions in physical pixels on every monitor.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // The web view runtime talks to its host through COM on this (the UI) thread.
    com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    ui_ok_ = win32::ui_init();
    // Once, before any window exists: is a web view runtime installed?
    win32::runtime_check();
  }
  ~Win32Backend() override {
    if (com_) CoUninitialize();
  }

  void post(std::function<void()> task) override { win32::ui_post(std::move(task)); }
  bool post_if_running(std::function<void()>& task) override {
    return win32::ui_post_if_running(task);
  }
  bool on_ui_thread() const override { return win32::on_ui_thread(); }

  int run(std::function<void()> started) override {
    win32::ui_post([started = std::move(started)] {
      if (started) started();
    });
    return win32::ui_run();
  }

  bool quit(int code) override {
    std::function<void()> stop = [code] { win32::ui_quit(code); };
    return win32::ui_post_if_running(stop);
  }

  bool running() const override { return win32::ui_running(); }

  std::string ui_language() const override {
    auto name = sys::win32::ui_language_name();
    return name ? *name : std::string();
  }

 protected:
  Result<std::shared_ptr<NativeWindow>> create_native_window(
      const WindowDefinition& definition, const std::optional<Icon>& default_icon,
      WindowEventSink events) override {
    if (!ui_ok_) return std::unexpected(sys::win32::last_error());
    auto window = win32::Win32Window::create(definition, default_icon, std::move(events));
    if (!window) return std::unexpected(window.error());
    return std::shared_ptr<NativeWindow>(*window);
  }

  Result<std::shared_ptr<NativeWebView>> create_native_web_view(
      const std::shared_ptr<NativeWindow>& window, WebViewConfig config) override {
    // Every window of this backend is one of these.
    auto native = std::static_pointer_cast<win32::Win32Window>(window);
    auto view = win32::Win32WebView::create(native, std::move(config));
    if (!view) return std::unexpected(view.error());
    return std::shared_ptr<NativeWebView>(*view);
  }

  std::vector<MonitorInfo> native_monitors() const override { return win32::win32_monitors(); }

 private:
  bool com_ = false;
  bool ui_ok_ = false;
};

}  // namespace

std::unique_ptr<Backend> make_desktop_backend() { return std::make_unique<Win32Backend>(); }

}  // namespace mv::platform
