/*
 * Builds the scripts a page gets by filling "__TEMPLATE_<name>__" markers in embedded templates:
 * text values become JSON string literals through js_string, while code values go in as they are.
 * page_scripts assembles the scripts for one window in a fixed order. The rest writes small
 * expressions the shell evaluates in a page.
 */
#include "bridge/scripts.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "bridge/core.hpp"
#include "bridge/js.hpp"

namespace mv::bridge {

// Names are filled in list order over the whole text, so a marker brought in by an earlier value
// is filled as well. The search resumes past each inserted value, so a value containing its own
// marker is not replaced again and again.
std::string fill_template(
    std::string_view text,
    std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out(text);
  for (const auto& [name, value] : values) {
    const std::string marker = "__TEMPLATE_" + std::string(name) + "__";
    for (auto pos = out.find(marker); pos != std::string::npos;
         pos = out.find(marker, pos + value.size()))
      out.replace(pos, marker.size(), value);
  }
  return out;
}

std::string js_string(std::string_view text) {
  // Replace invalid UTF-8 rather than throw: labels and names come from settings, but
  // a script must always be produced.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string init_script(std::string_view invoke_key, std::string_view os_name) {
  return fill_template(js::transport, {{"payload_encoder", js::payload_encoder},
                                       {"os_name", js_string(os_name)},
                                       {"fetch_channel_data_command", js_string(kFetchCommand)},
                                       {"invoke_key", js_string(invoke_key)}});
}

std::string message_route_script(std::string_view os_name) {
  return fill_template(js::message_route, {{"os_name", js_string(os_name)}});
}

std::string bootstrap_script() { return std::string(js::bootstrap); }

std::string metadata_script(std::string_view window_label, std::string_view webview_label) {
  return fill_template(js::metadata, {{"window_label", js_string(window_label)},
                                      {"webview_label", js_string(webview_label)}});
}

std::string main_script(bool freeze_prototype, std::string_view pattern, std::string_view os_name,
                        bool use_https_scheme) {
  const std::string pattern_json = nlohmann::json{{"pattern", std::string(pattern)}}.dump();
  return fill_template(
      js::main, {{"freeze_prototype", freeze_prototype ? "Object.freeze(Object.prototype);" : ""},
                 {"pattern", pattern_json},
                 {"os_name", js_string(os_name)},
                 {"protocol_scheme", js_string(use_https_scheme ? "https" : "http")}});
}

std::string path_script(std::string_view os_name) {
  const bool windows = os_name == "windows";
  return fill_template(js::path, {{"sep", js_string(windows ? "\\" : "/")},
                                  {"delimiter", js_string(windows ? ";" : ":")}});
}

std::string event_script() { return fill_template(js::event, {{"remover", js::event_remover}}); }

std::string drag_region_script() { return std::string(js::drag_region); }

// The metadata script gets the window's label as both the window label and the web view label.
std::vector<std::string> page_scripts(const app::ShellApp& app,
                                      const platform::WindowDefinition& definition) {
  const auto& settings = app.settings();
  const std::string os = os_name_of(app);
  std::vector<std::string> scripts;
  scripts.push_back(message_route_script(os));
  scripts.push_back(bootstrap_script());
  scripts.push_back(app.init_script());
  scripts.push_back(metadata_script(definition.label, definition.label));
  scripts.push_back(
      main_script(settings.freeze_prototype, settings.pattern, os, definition.use_https_scheme));
  // Each plugin script runs inside its own function, so its top-level declarations stay local to
  // it.
  for (const auto& plugin : app.plugins())
    for (const auto& script : plugin->page_scripts(app))
      scripts.push_back("(function () { " + script + " })();");
  return scripts;
}

// Example: id 7 with argument "null" gives "window.__KESTRIN_INTERNALS__.runCallback(7, null)".
// The argument is pasted in verbatim, so it must already be a script expression.
std::string run_callback(std::uint32_t id, std::string_view argument) {
  std::string s = "window.__KESTRIN_INTERNALS__.runCallback(";
  s += std::to_string(id);
  s += ", ";
  s += argument;
  s += ")";
  return s;
}

std::string json_argument(std::string_view json, std::size_t max_parse_form) {
  // Texts of up to 10240 bytes, and texts that do not open an object or array, stay plain
  // literals. The size test comes first, so an empty text never reaches front().
  if (json.size() <= 10240 || (json.front() != '{' && json.front() != '['))
    return std::string(json);
  // Large answers are common on this path (a whole channel body), so the text is scanned
  // once for the characters that need a backslash, the result sized exactly, and the
  // runs between them copied whole.
  auto special = [](char c) { return c == '\\' || c == '\'' || c == '\n' || c == '\r'; };
  std::size_t specials = 0;
  for (char c : json) specials += special(c) ? 1 : 0;
  constexpr std::string_view kOpen = "JSON.parse('", kClose = "')";
  // Example: a 20000-byte object holding three quotes needs 12 + 20000 + 3 + 2 = 20017 bytes.
  const std::size_t size = kOpen.size() + json.size() + specials + kClose.size();
  // If even the escaped form would exceed max_parse_form, the raw literal is used.
  if (size > max_parse_form) return std::string(json);
  std::string escaped;
  escaped.reserve(size);
  escaped += kOpen;
  std::size_t run = 0;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (!special(c)) continue;
    escaped.append(json.substr(run, i - run));
    // Backslashes are doubled so JSON's own escapes reach JSON.parse intact, and a quote is
    // escaped so it cannot end the literal.
    escaped += '\\';
    // Line breaks end a single-quoted literal; JSON only has them as whitespace.
    escaped += c == '\n' ? 'n' : c == '\r' ? 'r' : c;
    run = i + 1;
  }
  escaped.append(json.substr(run));
  escaped += kClose;
  return escaped;
}

std::string bytes_json(const std::vector<std::uint8_t>& bytes) {
  // Written through a pointer into a buffer of the largest size ("255," a byte): a
  // megabyte is a million numbers, and appending them one by one costs several times as
  // much.
  std::string s(bytes.size() * 4 + 2, '\0');
  // The buffer holds four bytes per input byte plus the brackets, which is one comma more than is
  // ever written. Example: {7, 42, 255} writes "[7,42,255]", 10 of 14 bytes; an empty vector fills
  // exactly "[]".
  char* p = s.data();
  *p++ = '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) *p++ = ',';
    const unsigned v = bytes[i];
    // Digits are written most significant first, with leading zeros skipped: 105 gives 1, then 0
    // (105 / 10 % 10), then 5.
    if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
    if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
  }
  *p++ = ']';
  s.resize(static_cast<std::size_t>(p - s.data()));
  return s;
}

// .buffer hands the page the ArrayBuffer behind the typed array.
std::string bytes_argument(const std::vector<std::uint8_t>& bytes) {
  return "new Uint8Array(" + bytes_json(bytes) + ").buffer";
}

}  // namespace mv::bridge
