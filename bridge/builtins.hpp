#pragma once
// The platform's built-in command groups, registered before the shell's own plugins.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/plugin.hpp"
#include "base/error.hpp"
#include "bridge/core.hpp"

namespace mv::bridge {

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