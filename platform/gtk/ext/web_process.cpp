// Web-process extension: what the shell's own pages get in every document of every frame,
// before the document's own scripts run.
//
// 1. The message route. The engine's script message handlers do not say which frame
//    sent a message, and the shell must know the sending document's URL to decide what
//    that document may do. Each document gets its own
//      window.webkit.messageHandlers.ipc.postMessage(text)
//    which sends the UI process the user message "ipc" with (document URL, text). The URL
//    is read here from the frame itself, never taken from the page.
// 2. The shell's scripts, in order.
//
// Only pages of the shell's web views get either; the UI process lists them (page id to
// scripts). Pop-ups share this process with their opener but are not listed. The
// engine's own user scripts cannot be used for this: a pop-up opened as a related view
// runs its opener's user scripts even when it has a content manager of its own.
#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::unordered_map<std::uint64_t, std::vector<std::string>>& shell_pages() {
  static std::unordered_map<std::uint64_t, std::vector<std::string>> map;
  return map;
}

void load_shell_pages(GVariant* registry) {
  if (!registry || !g_variant_is_of_type(registry, G_VARIANT_TYPE("a{tas}"))) return;
  auto& pages = shell_pages();
  pages.clear();
  GVariantIter iter;
  g_variant_iter_init(&iter, registry);
  guint64 page = 0;
  GVariantIter* scripts = nullptr;
  while (g_variant_iter_next(&iter, "{tas}", &page, &scripts)) {
    auto& list = pages[page];
    const char* s = nullptr;
    while (g_variant_iter_next(scripts, "&s", &s)) list.emplace_back(s);
    g_variant_iter_free(scripts);
  }
}

// Each new document of a frame gets a new generation. A function kept from an earlier
// document of the same frame (for example by a parent that later navigated the frame to
// another origin) belongs to a stale generation and is ignored, so it can never speak
// with the URL of the document that replaced it.
std::unordered_map<std::uint64_t, std::uint64_t>& generations() {
  static std::unordered_map<std::uint64_t, std::uint64_t> map;
  return map;
}

struct Route {
  GWeakRef page;
  GWeakRef frame;
  std::uint64_t frame_id;
  std::uint64_t generation;
};

void free_route(gpointer data) {
  auto* route = static_cast<Route*>(data);
  g_weak_ref_clear(&route->page);
  g_weak_ref_clear(&route->frame);
  delete route;
}

void post_message(const char* text, gpointer data) {
  auto* route = static_cast<Route*>(data);
  auto it = generations().find(route->frame_id);
  if (it == generations().end() || it->second != route->generation) return;
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&route->frame));
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&route->page));
  if (frame && page) {
    const char* uri = webkit_frame_get_uri(frame);
    GVariant* params = g_variant_new("(ss)", uri ? uri : "", text ? text : "");
    webkit_web_page_send_message_to_view(page, webkit_user_message_new("ipc", params), nullptr,
                                         nullptr, nullptr);
  }
  if (frame) g_object_unref(frame);
  if (page) g_object_unref(page);
}

JSCValue* frozen_object(JSCContext* context, const char* key, JSCValue* value) {
  JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
  jsc_value_object_define_property_data(object, key, JSC_VALUE_PROPERTY_ENUMERABLE, value);
  JSCValue* object_ctor = jsc_context_get_value(context, "Object");
  JSCValue* frozen =
      jsc_value_object_invoke_method(object_ctor, "freeze", JSC_TYPE_VALUE, object, G_TYPE_NONE);
  g_object_unref(frozen);
  g_object_unref(object_ctor);
  return object;
}

void define_route(JSCContext* context, WebKitWebPage* page, WebKitFrame* frame) {
  std::uint64_t frame_id = webkit_frame_get_id(frame);
  auto* route = new Route{};
  g_weak_ref_init(&route->page, page);
  g_weak_ref_init(&route->frame, frame);
  route->frame_id = frame_id;
  route->generation = ++generations()[frame_id];

  JSCValue* fn = jsc_value_new_function(context, "postMessage", G_CALLBACK(post_message), route,
                                        free_route, G_TYPE_NONE, 1, G_TYPE_STRING);
  JSCValue* ipc = frozen_object(context, "postMessage", fn);
  JSCValue* handlers = frozen_object(context, "ipc", ipc);
  JSCValue* webkit = frozen_object(context, "messageHandlers", handlers);
  JSCValue* global = jsc_context_get_global_object(context);
  // Configurable: when the engine keeps a window object for the next document of the
  // frame, the property is defined again for that document's generation.
  jsc_value_object_define_property_data(global, "webkit", JSC_VALUE_PROPERTY_CONFIGURABLE, webkit);
  if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
  g_object_unref(global);
  g_object_unref(webkit);
  g_object_unref(handlers);
  g_object_unref(ipc);
  g_object_unref(fn);
}

// A failing script must not stop the ones after it; its error goes to the page's
// console, as it would for a script of the page.
void report(JSCContext* context, JSCException* exception) {
  char* text = jsc_exception_report(exception);
  JSCValue* console = jsc_context_get_value(context, "console");
  if (jsc_value_is_object(console)) {
    JSCValue* r =
        jsc_value_object_invoke_method(console, "error", G_TYPE_STRING, text, G_TYPE_NONE);
    if (r) g_object_unref(r);
  }
  g_object_unref(console);
  g_free(text);
  jsc_context_clear_exception(context);
}

void run_scripts(JSCContext* context, const std::vector<std::string>& scripts) {
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    std::string uri = "shell-script-" + std::to_string(i + 1) + ".js";
    JSCValue* r = jsc_context_evaluate_with_source_uri(
        context, scripts[i].data(), static_cast<gssize>(scripts[i].size()), uri.c_str(), 1);
    if (r) g_object_unref(r);
    if (JSCException* e = jsc_context_get_exception(context)) report(context, e);
  }
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  auto it = shell_pages().find(webkit_web_page_get_id(page));
  if (it == shell_pages().end()) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  define_route(context, page, frame);
  run_scripts(context, it->second);
  g_object_unref(context);
}

gboolean on_message(WebKitWebExtension*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), "mv-shell-pages") != 0) return FALSE;
  load_shell_pages(webkit_user_message_get_parameters(message));
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
  load_shell_pages(const_cast<GVariant*>(data));
  g_signal_connect(extension, "user-message-received", G_CALLBACK(on_message), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
