#include "platform/gtk/popup.hpp"

#include <gtk/gtk.h>

#include <algorithm>

#include "base/url.hpp"

namespace mv::platform::gtk {

namespace {

void on_ready_to_show(WebKitWebView* view, gpointer window) {
  WebKitWindowProperties* props = webkit_web_view_get_window_properties(view);
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(props, &geometry);
  if (geometry.width > 0 && geometry.height > 0)
    gtk_window_set_default_size(GTK_WINDOW(window), geometry.width, geometry.height);
  if (geometry.x != 0 || geometry.y != 0)
    gtk_window_move(GTK_WINDOW(window), geometry.x, geometry.y);
  gtk_widget_show_all(GTK_WIDGET(window));
}

void on_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

void on_title(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
}

GtkWidget* open_popup(WebKitWebView* opener);

// What a pop-up opens in turn (a sign-in handing over to another provider) is not the
// shell's to judge: the policy decided for the first pop-up only. Like any browser, the
// engine's default is one more bare pop-up, with no scripts, schemes or key.
GtkWidget* on_popup_create(WebKitWebView* view, WebKitNavigationAction*, gpointer) {
  return open_popup(view);
}

GtkWidget* open_popup(WebKitWebView* opener) {
  // A content manager of its own: a related view would otherwise share the opener's,
  // and with it the bridge scripts. The opener's settings, as the engine gives a related
  // view by default: without them a pop-up's own window.open is dropped before anyone
  // sees it.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener,
                                            "settings", webkit_web_view_get_settings(opener),
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), window);
  g_signal_connect(view, "close", G_CALLBACK(on_close), window);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), window);
  g_signal_connect(view, "create", G_CALLBACK(on_popup_create), nullptr);
  return view;
}

}  // namespace

GtkWidget* decide_new_window(WebKitWebView* view, WebKitNavigationAction* action,
                             const NewWindowHandler& policy) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  auto url = Url::parse(uri ? uri : "");
  if (!url) return nullptr;
  // The engine tells the requested features only after the new view exists, so the
  // policy sees none; the shell's policy ignores them.
  if (policy) {
    try {
      if (policy(*url, NewWindowFeatures{}) == NewWindowDecision::Deny) return nullptr;
    } catch (...) {
      return nullptr;  // a failing decision is a denial
    }
  }
  return open_popup(view);
}

}  // namespace mv::platform::gtk