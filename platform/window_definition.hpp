#pragma once
// One window as the configuration defines it. The backends build native windows and
// web views from it; the settings record holds one per configured window.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace mv::platform {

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

}  // namespace mv::platform