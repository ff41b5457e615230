// Web-process extension: the message route of the page bridge.
//
// The engine's own script message handlers do not say which frame sent a message, and
// the shell must know the sending document's URL to decide what that document may do.
// This extension gives every document of every frame its own
//   window.webkit.messageHandlers.ipc.postMessage(text)
// and sends the text to the UI process as the user message "ipc" with parameters
// (document URL, text). The URL is read here, from the frame itself, never from the page.
#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <unordered_map>

namespace {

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
    webkit_web_page_send_message_to_view(page, webkit_user_message_new("ipc", params), nullptr, nullptr, nullptr);
  }
  if (frame) g_object_unref(frame);
  if (page) g_object_unref(page);
}

JSCValue* frozen_object(JSCContext* context, const char* key, JSCValue* value) {
  JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
  jsc_value_object_define_property_data(object, key, JSC_VALUE_PROPERTY_ENUMERABLE, value);
  JSCValue* object_ctor = jsc_context_get_value(context, "Object");
  JSCValue* frozen = jsc_value_object_invoke_method(object_ctor, "freeze", JSC_TYPE_VALUE, object, G_TYPE_NONE);
  g_object_unref(frozen);
  g_object_unref(object_ctor);
  return object;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  std::uint64_t frame_id = webkit_frame_get_id(frame);
  std::uint64_t generation = ++generations()[frame_id];

  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* route = new Route{};
  g_weak_ref_init(&route->page, page);
  g_weak_ref_init(&route->frame, frame);
  route->frame_id = frame_id;
  route->generation = generation;

  JSCValue* fn = jsc_value_new_function(context, "postMessage", G_CALLBACK(post_message), route, free_route,
                                        G_TYPE_NONE, 1, G_TYPE_STRING);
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
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  (void)extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
