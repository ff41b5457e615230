#pragma once
// The web view of the desktop backend: a WebKitGTK view filling a GtkShellWindow.
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/gtk/gobject.hpp"
#include "platform/gtk/window.hpp"
#include "platform/native.hpp"
#include "platform/webview.hpp"

namespace mv::platform::gtk {

// Like every native object, used on the UI thread only.
class GtkShellWebView final : public NativeWebView,
                              public std::enable_shared_from_this<GtkShellWebView> {
 public:
  static Result<std::shared_ptr<GtkShellWebView>> create(
      const std::shared_ptr<GtkShellWindow>& window, WebViewConfig config);
  ~GtkShellWebView() override;

  // The shell's web view behind an engine view; null for views the shell does not own
  // (pop-ups).
  static std::shared_ptr<GtkShellWebView> from(WebKitWebView* view);

  bool destroyed() const override { return gone_; }
  void evaluate_script(const std::string& script) override;
  Result<std::string> url() const override;
  Result<void> navigate(const std::string& url) override;
  Result<PhysicalPosition> position() const override;
  Result<PhysicalSize> size() const override;
  Result<void> set_devtools_open(bool open) override;

 private:
  GtkShellWebView(std::shared_ptr<GtkShellWindow> window, WebViewConfig config);
  void connect_signals();
  // A top-level navigation failed before its document arrived; true when the shell
  // shows a page of its own.
  bool report_failure(const LoadFailure& failure);

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer scheme_name);

  std::shared_ptr<GtkShellWindow> window_;
  WebViewConfig config_;
  GRef<WebKitWebView> view_;
  bool gone_ = false;           // the engine view was destroyed
  gulong network_handler_ = 0;  // on the default network monitor
};

}  // namespace mv::platform::gtk