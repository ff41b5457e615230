// The desktop backend: GTK 3 windows and WebKitGTK web views.
#include "platform/backend.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <clocale>

#include "platform/gtk/engine_options.hpp"
#include "platform/gtk/ui.hpp"
#include "platform/gtk/webview.hpp"
#include "platform/gtk/window.hpp"

namespace mv::platform {

namespace {

class GtkBackend final : public Backend {
 public:
  GtkBackend() {
    gtk::set_ui_thread();
    // Window positions (placement restore, centring) exist only on X11; under Wayland
    // the shell runs through XWayland when it can.
    gdk_set_allowed_backends("x11,*");
    // Without a display the backend still runs its loop, so the setup step can report
    // the failure through its usual path instead of the process dying here.
    display_ok_ = gtk_init_check(nullptr, nullptr);
    // GTK adopts the user's locale; numbers the portable core prints and parses keep
    // the "." decimal point whatever the language.
    std::setlocale(LC_NUMERIC, "C");
  }

  void post(std::function<void()> task) override { gtk::ui_post(std::move(task)); }
  bool post_if_running(std::function<void()>& task) override {
    return gtk::ui_post_if_running(task);
  }
  bool on_ui_thread() const override { return gtk::on_ui_thread(); }

  int run(std::function<void()> started) override {
    gtk::set_ui_thread();
    loop_ = g_main_loop_new(nullptr, FALSE);
    exit_code_ = 0;
    gtk::ui_post([started = std::move(started)] {
      if (started) started();
    });
    gtk::ui_started();
    g_main_loop_run(loop_);
    gtk::ui_stopped();
    g_main_loop_unref(loop_);
    loop_ = nullptr;
    return exit_code_.load();
  }

  bool quit(int code) override {
    std::function<void()> stop = [this, code] {
      exit_code_ = code;
      if (loop_) g_main_loop_quit(loop_);
    };
    return gtk::ui_post_if_running(stop);
  }

  bool running() const override { return gtk::ui_running(); }

  std::string ui_language() const override {
    const char* const* names = g_get_language_names();
    return names && names[0] ? gtk::locale_to_language(names[0]) : std::string();
  }

 protected:
  Result<std::shared_ptr<NativeWindow>> create_native_window(
      const WindowDefinition& definition, const std::optional<Icon>& default_icon,
      WindowEventSink events) override {
    if (!display_ok_) return fail(no_display());
    auto window = gtk::GtkShellWindow::create(definition, default_icon, std::move(events));
    if (!window) return std::unexpected(window.error());
    return std::shared_ptr<NativeWindow>(*window);
  }

  Result<std::shared_ptr<NativeWebView>> create_native_web_view(
      const std::shared_ptr<NativeWindow>& window, WebViewConfig config) override {
    // Every window of this backend is one of these.
    auto native = std::static_pointer_cast<gtk::GtkShellWindow>(window);
    auto view = gtk::GtkShellWebView::create(native, std::move(config));
    if (!view) return std::unexpected(view.error());
    return std::shared_ptr<NativeWebView>(*view);
  }

  std::vector<MonitorInfo> native_monitors() const override {
    if (!display_ok_) return {};
    return gtk::gtk_monitors();
  }

 private:
  static std::string no_display() {
    const char* display = g_getenv("DISPLAY");
    return std::string("cannot open display: ") + (display ? display : "");
  }

  bool display_ok_ = false;
  GMainLoop* loop_ = nullptr;
  std::atomic<int> exit_code_{0};
};

}  // namespace

std::unique_ptr<Backend> make_desktop_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace mv::platform