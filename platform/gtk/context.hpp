#pragma once
// Engine contexts: one per user-data folder, shared by the web views that use it.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>

namespace mv::platform::gtk {

struct ContextOptions {
  std::filesystem::path data_dir;
  bool incognito = false;
  std::optional<std::string> proxy;  // "http://host:port" or "socks5://host:port"
  std::string language;              // "th-TH"; empty keeps the engine's default
};

// The context for `options.data_dir` (created with its data manager the first time).
// UI thread; the context lives for the rest of the process.
WebKitWebContext* context_for(const ContextOptions& options);

// Registers `scheme` on `context` once: a secure, CORS-enabled scheme answered by
// `callback`. UI thread.
void register_scheme(WebKitWebContext* context, const std::string& scheme,
                     WebKitURISchemeRequestCallback callback);

}  // namespace mv::platform::gtk