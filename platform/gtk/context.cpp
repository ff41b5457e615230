#include "platform/gtk/context.hpp"

#include <map>
#include <set>
#include <utility>

#include "platform/gtk/ext_dir.hpp"
#include "platform/gtk/gobject.hpp"
#include "platform/gtk/shell_pages.hpp"

namespace mv::platform::gtk {

namespace {

struct ContextEntry {
  GRef<WebKitWebContext> context;
  std::set<std::string> schemes;
};

std::map<std::pair<std::string, bool>, ContextEntry>& contexts() {
  static std::map<std::pair<std::string, bool>, ContextEntry> map;
  return map;
}

ContextEntry* entry_of(WebKitWebContext* context) {
  for (auto& [key, entry] : contexts())
    if (entry.context.get() == context) return &entry;
  return nullptr;
}

void on_initialize_extensions(WebKitWebContext* context, gpointer) {
  // The extension injects the shell's scripts and provides the message route; a new web
  // process starts with the list of the shell's pages.
  // A missing or unloadable extension already failed the web view's creation.
  if (auto dir = web_extension_dir())
    webkit_web_context_set_web_extensions_directory(context, dir->c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                 shell_pages_variant(context));
}

WebKitWebsiteDataManager* make_data_manager(const ContextOptions& o) {
  if (o.incognito) return webkit_website_data_manager_new_ephemeral();
  std::string data = o.data_dir.string();
  std::string cache = (o.data_dir / "cache").string();
  return webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                         "base-cache-directory", cache.c_str(), nullptr);
}

}  // namespace

WebKitWebContext* context_for(const ContextOptions& o) {
  auto key = std::make_pair(o.data_dir.string(), o.incognito);
  auto& map = contexts();
  auto it = map.find(key);
  if (it == map.end()) {
    auto manager = GRef<WebKitWebsiteDataManager>::adopt(make_data_manager(o));
    // A certificate that fails its checks fails the load; the shell never lets a page
    // through anyway.
    webkit_website_data_manager_set_tls_errors_policy(manager.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);
    if (o.proxy) {
      WebKitNetworkProxySettings* proxy =
          webkit_network_proxy_settings_new(o.proxy->c_str(), nullptr);
      webkit_website_data_manager_set_network_proxy_settings(
          manager.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
      webkit_network_proxy_settings_free(proxy);
    }
    auto context = GRef<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
    g_signal_connect(context.get(), "initialize-web-extensions",
                     G_CALLBACK(on_initialize_extensions), nullptr);
    if (!o.incognito) {
      // Without a storage file the engine keeps cookies in memory only, and a sign-in
      // would not survive a restart.
      std::string cookies = (o.data_dir / "cookies.sqlite").string();
      webkit_cookie_manager_set_persistent_storage(
          webkit_web_context_get_cookie_manager(context.get()), cookies.c_str(),
          WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    it = map.emplace(key, ContextEntry{std::move(context), {}}).first;
  }
  WebKitWebContext* context = it->second.context.get();
  if (!o.language.empty()) {
    const char* languages[] = {o.language.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(context, languages);
  }
  return context;
}

void register_scheme(WebKitWebContext* context, const std::string& scheme,
                     WebKitURISchemeRequestCallback callback) {
  ContextEntry* entry = entry_of(context);
  if (!entry || !entry->schemes.insert(scheme).second) return;
  // Secure, so pages served over https (and the shell's own pages) may fetch it; never
  // "local", which the engine blocks from every other page.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), callback,
                                         g_strdup(scheme.c_str()), g_free);
}

}  // namespace mv::platform::gtk