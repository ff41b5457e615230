#pragma once
// The platform's built-in command groups, registered before the shell's own plugins.
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "app/plugin.hpp"
#include "base/error.hpp"
#include "bridge/core.hpp"

namespace mv::bridge {

// The commands each built-in group carries out; a group answers exactly the commands of
// its list and leaves any other name to the "not found" answer.
inline constexpr std::string_view kAppCommands[] = {"name",
                                                    "version",
                                                    "identifier",
                                                    "kestrin_version",
                                                    "bundle_type",
                                                    "supports_multiple_windows",
                                                    "register_listener",
                                                    "remove_listener"};
inline constexpr std::string_view kEventCommands[] = {"listen", "unlisten", "emit", "emit_to"};
inline constexpr std::string_view kResourcesCommands[] = {"close"};
inline constexpr std::string_view kWindowCommands[] = {"activity_name",
                                                       "available_monitors",
                                                       "current_monitor",
                                                       "cursor_position",
                                                       "destroy",
                                                       "get_all_windows",
                                                       "inner_position",
                                                       "inner_size",
                                                       "internal_toggle_maximize",
                                                       "is_always_on_top",
                                                       "is_closable",
                                                       "is_decorated",
                                                       "is_enabled",
                                                       "is_focused",
                                                       "is_fullscreen",
                                                       "is_maximizable",
                                                       "is_maximized",
                                                       "is_minimizable",
                                                       "is_minimized",
                                                       "is_resizable",
                                                       "is_visible",
                                                       "monitor_from_point",
                                                       "outer_position",
                                                       "outer_size",
                                                       "primary_monitor",
                                                       "scale_factor",
                                                       "scene_identifier",
                                                       "set_fullscreen",
                                                       "set_title",
                                                       "start_dragging",
                                                       "theme",
                                                       "title"};
inline constexpr std::string_view kWebviewCommands[] = {"get_all_webviews", "webview_position",
                                                        "webview_size", "internal_toggle_devtools",
                                                        "create_webview_window"};
// Groups this shell does not carry out: any command of theirs is answered with an error.
inline constexpr std::string_view kUnimplementedGroups[] = {"image", "menu", "path", "tray"};

struct BuiltinGroup {
  std::string_view name;
  std::span<const std::string_view> commands;
};
// Every built-in group with a command list, by the name pages call it with.
inline constexpr BuiltinGroup kBuiltinGroups[] = {{"app", kAppCommands},
                                                  {"event", kEventCommands},
                                                  {"resources", kResourcesCommands},
                                                  {"window", kWindowCommands},
                                                  {"webview", kWebviewCommands}};

// Whether `command` is on `list`.
inline bool listed(std::span<const std::string_view> list, std::string_view command) {
  return std::ranges::find(list, command) != list.end();
}

// "__KESTRIN_CHANNEL__": the fetch command; owns the bridge state.
std::unique_ptr<app::Plugin> make_channel_group(std::shared_ptr<Core> core);
std::unique_ptr<app::Plugin> make_event_group(std::shared_ptr<Core> core);
std::unique_ptr<app::Plugin> make_resources_group();
std::unique_ptr<app::Plugin> make_app_group();
std::unique_ptr<app::Plugin> make_window_group();
std::unique_ptr<app::Plugin> make_webview_group(std::shared_ptr<Core> core);
// Groups this shell does not implement ("image", "menu", "path", "tray"): every command
// of theirs answers an error. The path group still provides its page constants.
std::unique_ptr<app::Plugin> make_unimplemented_group(std::string name);

// Answers `inv` with a JSON value or the error's message.
void answer(app::Invocation& inv, const Result<nlohmann::json>& result);

}  // namespace mv::bridge