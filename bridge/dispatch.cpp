// Processing a decoded call: classify the caller, check the invoke key, check the
// permission table, then hand the call to the plugin that owns the command.
#include <cstdio>
#include <exception>

#include "base/json_text.hpp"
#include "bridge/acl.hpp"
#include "bridge/core.hpp"
#include "bridge/scripts.hpp"

namespace mv::bridge {

namespace {

// Compares without an early exit, so the time taken says nothing about the key.
bool same_key(std::string_view got, std::string_view want) {
  if (want.empty() || got.size() != want.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < want.size(); ++i)
    diff |= static_cast<unsigned char>(got[i] ^ want[i]);
  return diff == 0;
}

}  // namespace

Error state_not_managed(std::string_view field, std::string_view command) {
  return Error("state not managed for field `" + std::string(field) + "` on command `" +
               std::string(command) + "`. You must call `.manage()` before using this command");
}

const PagePermissionTable& permission_table(const app::ShellApp& app) {
  static const PagePermissionTable empty;
  return app.settings().permissions ? *app.settings().permissions : empty;
}

void process(app::ShellApp& app, const std::shared_ptr<platform::WebView>& webview,
             app::BridgeCall call, app::CallResponder respond) {
  const std::string webview_label = webview->label();
  const auto window = webview->window();
  const std::string window_label = window ? window->label() : std::string();
  const auto& settings = app.settings();

  // 1. Classification.
  const auto* definition = settings.find_window(webview_label);
  const auto local = LocalOrigins::for_app(
      os_name_of(app), definition && definition->use_https_scheme, settings.frontend_dist);
  const CallOrigin origin = classify(call.call_url, local);

  // 2. The invoke key. A wrong key gets no answer at all.
  if (!same_key(call.invoke_key, app.invoke_key())) {
    std::fputs("bridge: dropped a call whose invoke key is not this process's key\n", stderr);
    return;
  }

  // 3. Permission.
  const auto& table = permission_table(app);
  const auto grants = resolve(table, call.command, window_label, webview_label, origin);

  // 4. Split "plugin:<plugin>|<command>".
  constexpr std::string_view prefix = "plugin:";
  const bool plugin_command = call.command.starts_with(prefix);
  std::string plugin_name, command_name;
  if (plugin_command) {
    std::string_view rest = std::string_view(call.command).substr(prefix.size());
    const auto bar = rest.find('|');
    plugin_name = std::string(rest.substr(0, bar));
    if (bar != std::string_view::npos) {
      auto after = rest.substr(bar + 1);
      command_name = std::string(after.substr(0, after.find('|')));
    }
  }

  // 5. Refusal.
  if ((plugin_command || table.application_permissions) && call.command != kFetchCommand &&
      grants.empty()) {
    respond(app::BridgeResult::err_message("Command " + call.command + " not allowed by ACL"));
    return;
  }

  // 7. Application commands: this program defines none.
  if (!plugin_command) {
    respond(app::BridgeResult::err_message("Command " + call.command + " not found"));
    return;
  }

  // 6. Plugin commands.
  app::Plugin* plugin = app.plugin(plugin_name);
  if (!plugin) {
    respond(app::BridgeResult::err_message("plugin " + plugin_name + " not found"));
    return;
  }
  app::Invocation inv{app,          std::move(call), plugin_name,
                      command_name, window_label,    webview_label,
                      webview,      respond,         scopes_for(table, plugin_name, grants)};
  try {
    if (!plugin->handle(inv))
      respond(app::BridgeResult::err_message("Command " + command_name + " not found"));
  } catch (const std::exception& e) {
    // Nothing a page sends may end the process, and no library's internal tag reaches it.
    respond(app::BridgeResult::err_message(json_text::untagged(e.what())));
  } catch (...) {
    respond(app::BridgeResult::err_message("command " + command_name + " failed"));
  }
}

}  // namespace mv::bridge