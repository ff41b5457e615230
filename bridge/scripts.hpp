#pragma once
// The scripts injected into every document, and the small scripts the shell evaluates
// in a page to deliver results, channel messages and events.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mv::app {
class ShellApp;
}  // namespace mv::app
namespace mv::platform {
struct WindowDefinition;
}  // namespace mv::platform

namespace mv::bridge {

inline constexpr std::string_view kFetchCommand = "plugin:__KESTRIN_CHANNEL__|fetch";

// The transport script: built once per process and handed to AppBuilder.
std::string init_script(std::string_view invoke_key, std::string_view os_name);

// Every script a web view gets, in order: message route, bootstrap, transport,
// metadata, main script, then each plugin's scripts wrapped in an IIFE.
std::vector<std::string> page_scripts(const app::ShellApp& app,
                                      const platform::WindowDefinition& definition);

// Pieces used by page_scripts and by plugins that add scripts of their own.
std::string message_route_script(std::string_view os_name);
std::string bootstrap_script();
std::string metadata_script(std::string_view window_label, std::string_view webview_label);
std::string main_script(bool freeze_prototype, std::string_view pattern, std::string_view os_name,
                        bool use_https_scheme);
std::string path_script(std::string_view os_name);
std::string event_script();
std::string drag_region_script();

// "window.__KESTRIN_INTERNALS__.runCallback(<id>, <argument>)".
std::string run_callback(std::uint32_t id, std::string_view argument);
// A JSON text as a script argument: long objects and arrays go through JSON.parse on a
// single-quoted literal, which engines parse faster than an object literal.
std::string json_argument(std::string_view json, std::size_t max_parse_form = 1073741821);
// "new Uint8Array([...]).buffer".
std::string bytes_argument(const std::vector<std::uint8_t>& bytes);
// A JSON array of numbers.
std::string bytes_json(const std::vector<std::uint8_t>& bytes);

// Replaces every "__TEMPLATE_<name>__" in `text`.
std::string fill_template(
    std::string_view text,
    std::initializer_list<std::pair<std::string_view, std::string_view>> values);
// `text` as a JSON string literal.
std::string js_string(std::string_view text);

}  // namespace mv::bridge