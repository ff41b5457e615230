#pragma once
// The web view of the Windows backend: the system's web view runtime filling a
// Win32Window, prepared before its first document (settings, the shell's two local
// schemes, the injected scripts, the message route, the pop-up decision).
#include <map>
#include <memory>
#include <vector>

#include "platform/native.hpp"
#include "platform/webview.hpp"
#include "platform/win32/backend/sdk.hpp"
#include "platform/win32/backend/window.hpp"

namespace mv::platform::win32 {

// The error a web view creation fails with when no runtime is installed.
inline constexpr const char* kRuntimeMissing =
    "Could not find the webview runtime, make sure it is installed";

// Like every native object, used on the UI thread only.
class Win32WebView final : public NativeWebView, public std::enable_shared_from_this<Win32WebView> {
 public:
  // With no runtime (runtime_check), shows the missing-runtime dialog over `window` and
  // fails with kRuntimeMissing.
  static Result<std::shared_ptr<Win32WebView>> create(const std::shared_ptr<Win32Window>& window,
                                                      WebViewConfig config);
  ~Win32WebView() override;

  bool destroyed() const override;
  void evaluate_script(const std::string& script) override;
  Result<std::string> url() const override;
  Result<void> navigate(const std::string& url) override;
  Result<PhysicalPosition> position() const override;
  Result<PhysicalSize> size() const override;
  Result<void> set_devtools_open(bool open) override;

 private:
  Win32WebView(std::shared_ptr<Win32Window> window, WebViewConfig config);
  Result<void> build();
  Result<void> apply_settings();
  Result<void> register_schemes();
  Result<void> add_scripts();
  Result<void> connect_events();
  void watch_frame(const Com<ICoreWebView2Frame>& frame);
  void on_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args);
  void on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
  void on_message(const std::string& source, const std::string& text);
  bool report_failure(const LoadFailure& failure);

  std::shared_ptr<Win32Window> window_;
  WebViewConfig config_;
  Com<ICoreWebView2Environment> environment_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> view_;
  // The frames whose messages are heard, kept until the runtime reports them gone.
  std::vector<Com<ICoreWebView2Frame>> frames_;
  // The URL each top-level navigation started for, until it completes.
  std::map<UINT64, std::string> navigations_;
  std::shared_ptr<void> network_watch_;
  bool closed_ = false;
};

}  // namespace mv::platform::win32
