/*
 * Builds a WebKitGTK view inside a shell window and turns the engine's signals into calls on the
 * callbacks held in WebViewConfig. create() checks for the web-process extension, prepares the
 * data directory, gets a web context, registers the custom schemes, builds settings and website
 * policies, and then wraps the new view in a shared GtkShellWebView. The engine view and its owner
 * are linked only through weak pointers: one is stored as qdata on the view for from(), and each
 * signal connection has its own. A handler that fires after the owner is gone therefore finds
 * nothing and returns early. The destroy signal sets gone_, which silences failure reports and
 * network notifications from then on.
 */
#include "platform/gtk/webview.hpp"

#include <system_error>

#include "base/json_text.hpp"
#include "platform/gtk/context.hpp"
#include "platform/gtk/engine_options.hpp"
#include "platform/gtk/ext_dir.hpp"
#include "platform/gtk/load_error.hpp"
#include "platform/gtk/popup.hpp"
#include "platform/gtk/scheme.hpp"
#include "platform/gtk/shell_pages.hpp"

namespace mv::platform::gtk {

namespace {

using Weak = std::weak_ptr<GtkShellWebView>;

// Created once and reused; create() stores the view's weak owner under this key and from() reads
// it back.
GQuark owner_quark() {
  static GQuark q = g_quark_from_static_string("mv-shell-web-view");
  return q;
}

// Each connection owns a heap copy of the weak pointer, which GLib deletes through the destroy
// notify when the handler is disconnected or the instance is finalised.
template <class Callback>
void connect(gpointer instance, const char* signal, Callback callback, const Weak& weak) {
  g_signal_connect_data(
      instance, signal, G_CALLBACK(callback), new Weak(weak),
      [](gpointer data, GClosure*) { delete static_cast<Weak*>(data); }, GConnectFlags(0));
}

// Empty once the last shared owner has gone, so every handler checks the result before using it.
std::shared_ptr<GtkShellWebView> lock(gpointer data) { return static_cast<Weak*>(data)->lock(); }

// Returns a new settings object that the caller owns; create() drops its reference once the view
// has been built with it.
WebKitSettings* make_settings(const WebViewConfig& c) {
  WebKitSettings* s = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(s, c.devtools);
  webkit_settings_set_enable_javascript(s, c.javascript);
  // Without this the engine drops script-opened windows before the new-window signal,
  // and the pop-up policy never gets to decide.
  webkit_settings_set_javascript_can_open_windows_automatically(s, TRUE);
  // Set only when configured, so the engine's own user agent stays otherwise.
  if (c.user_agent) webkit_settings_set_user_agent(s, c.user_agent->c_str());
  return s;
}

gboolean zoom_keys(GtkWidget* widget, GdkEventKey* event, gpointer) {
  if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  double zoom = webkit_web_view_get_zoom_level(view);
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      webkit_web_view_set_zoom_level(view, zoom * 1.1);
      return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      webkit_web_view_set_zoom_level(view, zoom / 1.1);
      return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      webkit_web_view_set_zoom_level(view, 1.0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

GtkShellWebView::GtkShellWebView(std::shared_ptr<GtkShellWindow> window, WebViewConfig config)
    : window_(std::move(window)), config_(std::move(config)) {}

// The network monitor is the process-wide default, so its handler is removed explicitly here; it
// would otherwise stay connected after this object is gone.
GtkShellWebView::~GtkShellWebView() {
  if (network_handler_)
    g_signal_handler_disconnect(g_network_monitor_get_default(), network_handler_);
}

// Null both for views that carry no owner qdata and for views whose owner has already been
// released.
std::shared_ptr<GtkShellWebView> GtkShellWebView::from(WebKitWebView* view) {
  auto* weak = static_cast<Weak*>(g_object_get_qdata(G_OBJECT(view), owner_quark()));
  return weak ? weak->lock() : nullptr;
}

Result<std::shared_ptr<GtkShellWebView>> GtkShellWebView::create(
    const std::shared_ptr<GtkShellWindow>& window, WebViewConfig config) {
  // The scripts and the message route come only from the web-process extension. Without
  // it there is no web view: the engine's user scripts would reach pop-ups too, the
  // invoke key included.
  auto extension = web_extension_dir();
  // The extension's error is passed through unchanged, and no context or view is created.
  if (!extension) return std::unexpected(extension.error());

  // Incognito views and views without a data directory touch no files; a directory that cannot be
  // created fails with the operating-system error code.
  if (!config.incognito && !config.data_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(config.data_dir, ec);
    if (ec) return std::unexpected(os_error(ec.value()));
  }

  // The browser arguments can supply a proxy for the context and an autoplay override.
  EngineArgs args = parse_browser_args(config.browser_args);
  WebKitWebContext* context =
      context_for({config.data_dir, config.incognito, args.proxy, config.language});
  // Every scheme is registered with the same static callback; which handler answers a request is
  // decided per request, from the view that made it.
  for (const auto& [scheme, handler] : config.schemes)
    register_scheme(context, scheme, &on_scheme_request);

  // A content manager of its own.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = make_settings(config);
  // Autoplay without a gesture is allowed when either the configuration or the browser arguments
  // ask for it.
  bool autoplay = config.autoplay_without_gesture || args.autoplay_without_gesture;
  WebKitWebsitePolicies* policies = autoplay ? webkit_website_policies_new_with_policies(
                                                   "autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr)
                                             : webkit_website_policies_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings", settings,
                                            "website-policies", policies, nullptr));
  // The view was constructed with these objects, so the local references are released here.
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(content);

  // The constructor is private; the object must already be held by a shared pointer before
  // connect_signals(), because that calls weak_from_this().
  std::shared_ptr<GtkShellWebView> self(new GtkShellWebView(window, std::move(config)));
  self->view_ = GRef<WebKitWebView>::ref(view);
  // Only a weak pointer is stored, so the engine view never keeps its owner alive; GLib deletes it
  // when the view is finalised.
  g_object_set_qdata_full(G_OBJECT(view), owner_quark(), new Weak(self),
                          [](gpointer data) { delete static_cast<Weak*>(data); });
  // A colour string that gdk_rgba_parse rejects is ignored, and the engine's default background
  // stays.
  if (self->config_.background_color) {
    GdkRGBA color;
    if (gdk_rgba_parse(&color, self->config_.background_color->c_str()))
      webkit_web_view_set_background_color(view, &color);
  }
  // Signals and the shell page are registered before the widget is placed in the window and before
  // the first load, so the first navigation already finds them.
  self->connect_signals();
  register_shell_page(context, webkit_web_view_get_page_id(view), self->config_.scripts);
  window->set_content(GTK_WIDGET(view));
  webkit_web_view_load_uri(view, self->config_.start_url.c_str());
  return self;
}

void GtkShellWebView::connect_signals() {
  WebKitWebView* view = view_.get();
  Weak weak = weak_from_this();
  connect(
      view, "create",
      +[](WebKitWebView* v, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
        // Without a live owner no pop-up view is created; otherwise the configured new-window
        // policy decides.
        auto self = lock(data);
        if (!self) return nullptr;
        return decide_new_window(v, action, self->config_.new_window);
      },
      weak);
  connect(
      view, "user-message-received",
      +[](WebKitWebView*, WebKitUserMessage* message, gpointer data) -> gboolean {
        // Messages with other names return FALSE so they stay unhandled here; an "ipc" message is
        // always claimed, even when it is dropped for a missing owner, a missing callback or
        // parameters that are not two strings.
        if (g_strcmp0(webkit_user_message_get_name(message), "ipc") != 0) return FALSE;
        auto self = lock(data);
        GVariant* params = webkit_user_message_get_parameters(message);
        if (!self || !self->config_.on_message || !params ||
            !g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)")))
          return TRUE;
        const char* url = nullptr;
        const char* text = nullptr;
        // The &s format borrows both strings from the message parameters, so the callback must
        // copy them if it keeps them.
        g_variant_get(params, "(&s&s)", &url, &text);
        try {
          self->config_.on_message(self->config_.label, url, text);
        } catch (...) {
          // A failing handler must not take the process down with it.
        }
        return TRUE;
      },
      weak);
  connect(
      view, "destroy",
      +[](GtkWidget* widget, gpointer data) {
        auto* v = WEBKIT_WEB_VIEW(widget);
        // The page is unregistered even when the owner is already gone, since this uses only the
        // engine view.
        unregister_shell_page(webkit_web_view_get_context(v), webkit_web_view_get_page_id(v));
        // From here on, report_failure() and the network handler do nothing.
        if (auto self = lock(data)) self->gone_ = true;
      },
      weak);
  // Navigation outcomes of the view's own top-level frame: the engine reports frames,
  // sub-resources and pop-ups (views of their own) through none of these.
  connect(
      view, "load-changed",
      +[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
        // Only the commit is reported, with an empty string when the engine has no URI.
        if (event != WEBKIT_LOAD_COMMITTED) return;
        auto self = lock(data);
        if (!self || !self->config_.on_load_committed) return;
        const char* uri = webkit_web_view_get_uri(v);
        try {
          self->config_.on_load_committed(uri ? uri : "");
        } catch (...) {
        }
      },
      weak);
  connect(
      view, "load-failed",
      +[](WebKitWebView*, WebKitLoadEvent event, const char* uri, GError* error,
          gpointer data) -> gboolean {
        // Once a document has arrived, what fails is the page's own business.
        if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED) return FALSE;
        // Returning TRUE tells the engine the shell is showing its own page; FALSE leaves the
        // engine's error page in place.
        auto self = lock(data);
        if (!self) return FALSE;
        return self->report_failure({load_error(error), uri ? uri : "",
                                     error && error->message ? error->message : "",
                                     network_available()});
      },
      weak);
  connect(
      view, "load-failed-with-tls-errors",
      +[](WebKitWebView*, const char* uri, GTlsCertificate*, GTlsCertificateFlags flags,
          gpointer data) -> gboolean {
        auto self = lock(data);
        if (!self) return FALSE;
        // A certificate failure is classed as insecure, and the certificate flags are turned into
        // readable problems.
        return self->report_failure(
            {LoadError::Insecure, uri ? uri : "", tls_problems(flags), network_available()});
      },
      weak);
  // Connected only when a callback exists; the handler id is kept so the destructor can disconnect
  // it.
  if (config_.on_network_changed) {
    Weak* target = new Weak(weak);
    network_handler_ = g_signal_connect_data(
        g_network_monitor_get_default(), "network-changed",
        G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer data) {
          auto self = lock(data);
          if (!self || self->gone_) return;
          try {
            self->config_.on_network_changed(available);
          } catch (...) {
          }
        }),
        target, [](gpointer data, GClosure*) { delete static_cast<Weak*>(data); },
        GConnectFlags(0));
  }
  // A handler that returns TRUE stops the menu from appearing; it needs no owner, so no data is
  // attached.
  if (!config_.context_menu) {
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
  }
  if (config_.zoom_hotkeys)
    g_signal_connect(view, "key-press-event", G_CALLBACK(zoom_keys), nullptr);
}

// Returns false when the view is destroyed, when no callback is set, or when the callback throws;
// in each case the engine's own error page is shown.
bool GtkShellWebView::report_failure(const LoadFailure& failure) {
  if (gone_ || !config_.on_load_failed) return false;
  try {
    return config_.on_load_failed(failure);
  } catch (...) {
    return false;  // the engine's own error page then
  }
}

// The scheme name arrives as a C string and is looked up in the configuration of the view that
// issued the request.
void GtkShellWebView::on_scheme_request(WebKitURISchemeRequest* request, gpointer scheme_name) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto self = view ? from(view) : nullptr;
  const SchemeHandler* handler = nullptr;
  if (self) {
    auto it = self->config_.schemes.find(static_cast<const char*>(scheme_name));
    if (it != self->config_.schemes.end() && it->second) handler = &it->second;
  }
  // A request from a view without an owner, or for a scheme whose handler is empty, is answered
  // with a network error.
  if (!handler) {
    // Pop-ups and views of other shells are not served.
    GError* error = g_error_new_literal(webkit_network_error_quark(), WEBKIT_NETWORK_ERROR_FAILED,
                                        "this web view does not serve the scheme");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  SchemeResponder respond = make_scheme_responder(request);
  try {
    (*handler)(self->config_.label, read_scheme_request(request), respond);
  } catch (const std::exception& e) {
    // A handler that throws a standard exception produces a 500 response whose plain-text body is
    // the exception message passed through json_text::untagged.
    SchemeResponse failure{500, {}, {}};
    failure.headers.add("Content-Type", "text/plain");
    std::string text = json_text::untagged(e.what());
    failure.body.assign(text.begin(), text.end());
    respond(std::move(failure));
  }
}

// Runs without a completion callback, so the script's result and any error are discarded.
void GtkShellWebView::evaluate_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// Empty before the view has any URI.
Result<std::string> GtkShellWebView::url() const {
  const char* uri = webkit_web_view_get_uri(view_.get());
  return std::string(uri ? uri : "");
}

// Always succeeds here; load failures arrive later through the load-failed signals.
Result<void> GtkShellWebView::navigate(const std::string& url) {
  webkit_web_view_load_uri(view_.get(), url.c_str());
  return {};
}

// Gives the offset inside the top-level window, converted from logical to physical pixels; at
// scale 2, an offset of (10, 30) becomes (20, 60).
Result<PhysicalPosition> GtkShellWebView::position() const {
  GtkWidget* widget = GTK_WIDGET(view_.get());
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
  int s = std::max(1, gtk_widget_get_scale_factor(widget));
  return PhysicalPosition{x * s, y * s};
}

// Negative allocations are clamped to 0 before scaling.
Result<PhysicalSize> GtkShellWebView::size() const {
  GtkWidget* widget = GTK_WIDGET(view_.get());
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  int s = std::max(1, gtk_widget_get_scale_factor(widget));
  return PhysicalSize{static_cast<std::uint32_t>(std::max(a.width, 0) * s),
                      static_cast<std::uint32_t>(std::max(a.height, 0) * s)};
}

// The devtools flag is fixed at creation, so a view built without it refuses both opening and
// closing.
Result<void> GtkShellWebView::set_devtools_open(bool open) {
  if (!config_.devtools) return fail("developer tools are disabled for this web view");
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_.get());
  if (open)
    webkit_web_inspector_show(inspector);
  else
    webkit_web_inspector_close(inspector);
  return {};
}

}  // namespace mv::platform::gtk
