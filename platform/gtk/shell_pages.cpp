#include "platform/gtk/shell_pages.hpp"

#include <map>

namespace mv::platform::gtk {

namespace {

using Registry = std::map<std::uint64_t, std::vector<std::string>>;

std::map<WebKitWebContext*, Registry>& registries() {
  static std::map<WebKitWebContext*, Registry> map;
  return map;
}

// Format shared with the extension: a{tas}, page id to its scripts in order.
GVariant* to_variant(const Registry& registry) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{tas}"));
  for (const auto& [page, scripts] : registry) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& s : scripts) g_variant_builder_add(&list, "s", s.c_str());
    g_variant_builder_add(&builder, "{tas}", static_cast<guint64>(page), &list);
  }
  return g_variant_builder_end(&builder);
}

void publish(WebKitWebContext* context) {
  // Web processes already running learn it now; the engine delivers this before any
  // later message to the same process, so before the page's first load there.
  webkit_web_context_send_message_to_all_extensions(
      context, webkit_user_message_new("mv-shell-pages", to_variant(registries()[context])));
}

}  // namespace

void register_shell_page(WebKitWebContext* context, std::uint64_t page_id,
                         std::vector<std::string> scripts) {
  registries()[context][page_id] = std::move(scripts);
  publish(context);
}

void unregister_shell_page(WebKitWebContext* context, std::uint64_t page_id) {
  if (registries()[context].erase(page_id)) publish(context);
}

GVariant* shell_pages_variant(WebKitWebContext* context) {
  return to_variant(registries()[context]);
}

}  // namespace mv::platform::gtk