// The desktop backend: GTK 3 windows and WebKitGTK web views.
#include "platform/backend.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <clocale>

#include "platform/gtk/engine_options.hpp"
#include "platform/gtk/ui.hpp"
#include "platform/gtk/webview.hpp"
#include "platform/gtk/window.hpp"

namespace mv {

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

  Result<std::shared_ptr<Window>> create_window(const WindowDefinition& definition,
                                                const std::optional<Icon>& default_icon,
                                                WindowEventSink events) override {
    if (!display_ok_) return fail(no_display());
    return gtk::ui_call([&]() -> Result<std::shared_ptr<Window>> {
      auto window = gtk::GtkShellWindow::create(definition, default_icon, std::move(events));
      if (!window) return std::unexpected(window.error());
      return std::shared_ptr<Window>(*window);
    });
  }

  Result<std::shared_ptr<WebView>> create_web_view(const std::shared_ptr<Window>& window,
                                                   WebViewConfig config) override {
    auto native = std::dynamic_pointer_cast<gtk::GtkShellWindow>(window);
    if (!native) return fail("the window does not belong to the desktop backend");
    return gtk::ui_call([&]() -> Result<std::shared_ptr<WebView>> {
      auto view = gtk::GtkShellWebView::create(native, std::move(config));
      if (!view) return std::unexpected(view.error());
      return std::shared_ptr<WebView>(*view);
    });
  }

  void post(std::function<void()> task) override { gtk::ui_post(std::move(task)); }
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

  std::vector<MonitorInfo> monitors() const override {
    if (!display_ok_) return {};
    return gtk::ui_call([] { return gtk::gtk_monitors(); });
  }

  std::string ui_language() const override {
    const char* const* names = g_get_language_names();
    return names && names[0] ? gtk::locale_to_language(names[0]) : std::string();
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

}  // namespace mv
