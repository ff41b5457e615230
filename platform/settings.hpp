#pragma once
// The compiled-in settings record. A generator turns kestrin.conf.json into code that
// fills these structures; see tools/gen.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/semver.hpp"
#include "base/url.hpp"
#include "platform/geometry.hpp"

namespace mv {

struct WindowDefinition {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";  // external URL or a path on the local origin
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height, x, y;
  bool center = false, maximized = false, fullscreen = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, focus = true, focusable = true;
  bool decorations = true, shadow = true, transparent = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool content_protected = false, skip_taskbar = false, no_redirection_bitmap = false;
  bool drag_drop_enabled = true, zoom_hotkeys_enabled = false, use_https_scheme = false;
  bool incognito = false, browser_extensions_enabled = false, javascript_disabled = false;
  bool allow_link_preview = true, general_autofill_enabled = true;
  std::optional<bool> devtools;
  std::optional<std::string> additional_browser_args;
  std::optional<std::string> user_agent, background_color, theme, window_classname, parent,
      proxy_url, data_directory, data_store_identifier;
  std::optional<bool> background_throttling, prevent_overflow;
  std::optional<nlohmann::json> window_effects;
  std::string title_bar_style = "Visible", scroll_bar_style = "Default";
  // Keys the shell carries but no backend here uses (platform-specific extras).
  nlohmann::json extra = nlohmann::json::object();

  // True when `url` names an external page rather than a local path.
  bool url_is_external() const;
};

struct PackageMetadata {
  std::string authors, description, name;
};

// Embedded assets of the local origin: path ("/index.html") to compressed bytes.
struct EmbeddedAsset {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  bool brotli = true;
};
using AssetTable = std::map<std::string, EmbeddedAsset, std::less<>>;

struct PagePermissionTable;  // bridge/permissions.hpp

struct ShellSettings {
  std::string product_name;
  std::string version;  // SemVer text
  SemVer parsed_version;
  std::string identifier;
  std::vector<WindowDefinition> windows;
  std::optional<std::string> csp;
  bool freeze_prototype = false;
  std::string pattern = "brownfield";
  std::optional<std::string> dev_url;
  std::optional<Url> parsed_dev_url;
  std::string frontend_dist;
  bool use_dev_url = false;  // development builds load dev_url instead of the window url
  std::vector<std::string> bundle_icons;
  nlohmann::json plugins = nlohmann::json::object();
  PackageMetadata package;
  // Deployment value: the external sign-in provider's host.
  std::string sign_in_host;

  // Build products.
  const AssetTable* assets = nullptr;
  const PagePermissionTable* permissions = nullptr;
  std::optional<Icon> default_window_icon;

  const WindowDefinition* find_window(std::string_view label) const;
};

}  // namespace mv
