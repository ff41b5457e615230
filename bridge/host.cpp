/*
 * Builds the platform web view configuration for a window definition and passes window and web
 * view lifecycle events on to pages. make_web_view_config resolves the start URL, creates the data
 * folder, derives browser arguments, installs the "ipc" and "kestrin" scheme handlers and the
 * message route, and for the main game window attaches offline recovery. BridgeHost::create hands
 * that configuration to the backend. The handlers hold a raw pointer to the ShellApp, so they rely
 * on the app outliving every web view they serve. BridgeHost shares one Core with the command
 * groups, and webview_destroyed clears that label's entries from it.
 */
#include "bridge/host.hpp"

#include <system_error>

#include "bridge/assets.hpp"
#include "bridge/browser_args.hpp"
#include "bridge/offline.hpp"
#include "bridge/scripts.hpp"
#include "platform/system.hpp"

namespace mv::bridge {

std::string local_url(std::string_view path, std::string_view os_name, bool use_https_scheme) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (os_name == "windows")
    return std::string(use_https_scheme ? "https" : "http") + "://kestrin.localhost/" +
           std::string(path);
  return "kestrin://localhost/" + std::string(path);
}

std::string start_url(const app::ShellSettings& settings,
                      const platform::WindowDefinition& definition, std::string_view os_name) {
  // The dev URL wins only when the flag is set and a URL is present; the flag without a URL falls
  // through to the definition.
  if (settings.use_dev_url && settings.dev_url) return *settings.dev_url;
  if (definition.url_is_external()) return definition.url;
  // A non-external url is treated as a path on the shell's own origin.
  return local_url(definition.url, os_name, definition.use_https_scheme);
}

Result<std::filesystem::path> prepare_data_dir(const app::ShellSettings& settings,
                                               const platform::WindowDefinition& definition) {
  std::filesystem::path dir;
  // A definition's own directory is used as given and is not joined with the identifier.
  if (definition.data_directory) {
    dir = *definition.data_directory;
  } else {
    auto base = sys::local_data_dir();
    // If the base folder cannot be found, that error is passed back unchanged and nothing is
    // created.
    if (!base) return std::unexpected(base.error());
    dir = *base / settings.identifier;
  }
  std::error_code ec;
  // The error_code overload does not throw, and a folder that already exists is not an error, so
  // repeated windows reuse the folder.
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(os_error(ec.value()));
  return dir;
}

void watch_game_loads(app::ShellApp& app, const platform::WindowDefinition& definition,
                      platform::WebViewConfig& config) {
  // Only the window labelled "main" gets recovery; every other window keeps the engine's own
  // failure handling.
  if (definition.label != "main") return;
  auto game = Url::parse(config.start_url);
  // An unparsable start URL, or one on a custom scheme, gets no recovery, because only a remote
  // http(s) game can fail this way.
  if (!game || (game->scheme() != "http" && game->scheme() != "https")) return;
  // One recovery object is shared by the three callbacks below, so failure, commit and network
  // events all update the same attempt count and state.
  auto recovery = std::make_shared<OfflineRecovery>(
      *game, offline_origin(os_name_of(app), definition.use_https_scheme));
  app::ShellApp* shell = &app;
  // Loads the page after the engine's signal has returned, never from inside it.
  auto load = [shell, label = config.label](std::string url) {
    // The label is captured rather than the view, so a view closed before the posted task runs is
    // skipped by the lookup.
    shell->backend().post([shell, label, url = std::move(url)] {
      if (auto view = shell->web_view(label)) (void)view->navigate(url);
    });
  };
  config.on_load_failed = [recovery, load](const platform::LoadFailure& failure) {
    auto page = recovery->failed(failure);
    // Returns true only when an error page URL was queued; otherwise the failure is left to the
    // engine.
    if (!page) return false;
    load(std::move(*page));
    return true;
  };
  // Each commit tells recovery whether the error page is now showing, which decides whether the
  // next failure counts as another attempt.
  config.on_load_committed = [recovery](const std::string& url) { recovery->committed(url); };
  config.on_network_changed = [recovery, load](bool available) {
    // A reload is queued only when recovery reports that the network came back while the error
    // page was showing.
    if (auto url = recovery->network_changed(available)) load(std::move(*url));
  };
}

Result<platform::WebViewConfig> make_web_view_config(app::ShellApp& app,
                                                     const platform::WindowDefinition& definition,
                                                     platform::NewWindowHandler new_window) {
  const auto& settings = app.settings();
  // The system name picks the URL forms used for the start URL and the page origin.
  const std::string os = os_name_of(app);
  platform::WebViewConfig config;
  config.label = definition.label;
  config.start_url = start_url(settings, definition, os);

  auto data_dir = prepare_data_dir(settings, definition);
  // A data folder that cannot be created stops the configuration before any web view exists.
  if (!data_dir) return std::unexpected(data_dir.error());
  config.data_dir = *data_dir;

  std::optional<BrowserProxy> proxy;
  if (definition.proxy_url) proxy = parse_proxy_url(*definition.proxy_url);
  // Autoplay is asked for through the configured arguments; without them it is off.
  config.browser_args = browser_arguments(definition.additional_browser_args, false, proxy);
  config.autoplay_without_gesture = autoplay_without_gesture(config.browser_args);
  config.language = app.backend().ui_language();

  config.devtools = definition.devtools.value_or(false);
  config.zoom_hotkeys = definition.zoom_hotkeys_enabled;
  // The context menu is always on, whatever the definition says.
  config.context_menu = true;
  config.javascript = !definition.javascript_disabled;
  config.user_agent = definition.user_agent;
  config.background_color = definition.background_color;
  config.incognito = definition.incognito;
  config.scripts = page_scripts(app, definition);
  config.local_schemes_https = definition.use_https_scheme;

  app::ShellApp* shell = &app;
  // Page calls arrive here as HTTP requests and are routed by the web view's label.
  config.schemes["ipc"] = [shell](const std::string& label, platform::SchemeRequest request,
                                  platform::SchemeResponder respond) {
    handle_scheme_request(*shell, label, std::move(request), std::move(respond));
  };
  // The origin is computed once from the start URL and captured, so each asset request reuses it.
  const std::string origin = page_origin(config.start_url, os, definition.use_https_scheme);
  // Offline-host requests get the error page, built with the game URL and language captured now.
  // Every other request is served from the app's assets, with settings read at request time.
  config.schemes["kestrin"] = [shell, origin, game = config.start_url, language = config.language](
                                  const std::string&, platform::SchemeRequest request,
                                  platform::SchemeResponder respond) {
    if (is_offline_request(request.url))
      respond(serve_offline_page(request, game, language));
    else
      respond(serve_asset(shell->settings().assets, request, origin, shell->settings().csp));
  };
  // Must follow the start_url assignment, because it parses config.start_url to decide whether
  // recovery applies.
  watch_game_loads(app, definition, config);
  config.on_message = [shell](const std::string& label, const std::string& source_url,
                              const std::string& text) {
    handle_message(*shell, label, source_url, text);
  };
  config.new_window = std::move(new_window);
  return config;
}

Result<std::shared_ptr<platform::WebView>> BridgeHost::create(
    app::ShellApp& app, const std::shared_ptr<platform::Window>& window,
    const platform::WindowDefinition& definition, platform::NewWindowHandler new_window) {
  auto config = make_web_view_config(app, definition, std::move(new_window));
  // A configuration error is returned before the backend is asked for a web view.
  if (!config) return std::unexpected(config.error());
  return app.backend().create_web_view(window, std::move(*config));
}

// Emit results are discarded, so an announcement that fails does not stop window creation.
void BridgeHost::window_created(app::ShellApp& app, const std::string& label) {
  (void)emit(app, "kestrin://window-created", {{"label", label}});
}

void BridgeHost::webview_created(app::ShellApp& app, const std::string& label) {
  (void)emit(app, "kestrin://webview-created", {{"label", label}});
}

void BridgeHost::window_event(app::ShellApp& app, const std::string& label,
                              const platform::WindowEvent& event) {
  using K = platform::WindowEvent::Kind;
  // Window events are sent with a Window target for this label, whereas window_created and
  // webview_created use emit with no target.
  const ListenerTarget target{ListenerTarget::Kind::Window, label};
  auto send = [&](std::string_view name, const nlohmann::json& payload) {
    (void)emit_to(app, target, name, payload);
  };
  switch (event.kind) {
    case K::Moved:
      send("kestrin://move", {{"x", event.position.x}, {"y", event.position.y}});
      break;
    case K::Resized:
      send("kestrin://resize", {{"width", event.size.width}, {"height", event.size.height}});
      break;
    case K::CloseRequested:
      // Close and destroy events carry a null payload.
      send("kestrin://close-requested", nullptr);
      break;
    case K::Destroyed:
      send("kestrin://destroyed", nullptr);
      break;
    case K::Focused:
      // A single Focused kind maps to two event names, depending on the focused flag.
      send(event.focused ? "kestrin://focus" : "kestrin://blur", nullptr);
      break;
    case K::ScaleFactorChanged:
      // The scale event also carries the new size, nested under "size".
      send("kestrin://scale-change",
           {{"scaleFactor", event.scale_factor},
            {"size", {{"width", event.size.width}, {"height", event.size.height}}}});
      break;
    case K::ThemeChanged:
      // The theme payload is a bare string, not an object.
      send("kestrin://theme-changed", event.theme == platform::Theme::Dark ? "dark" : "light");
      break;
  }
}

void BridgeHost::webview_destroyed(app::ShellApp& app, const std::string& label) {
  (void)app;
  // The label's event entries are dropped first, then its devtools entry is erased under the
  // devtools mutex.
  core_->events.drop(label);
  std::lock_guard lock(core_->devtools_mutex);
  core_->devtools_open.erase(label);
}

}  // namespace mv::bridge
