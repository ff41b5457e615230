/*
 * Builds the running shell from settings and a platform backend, tracks its windows and web views
 * by label, routes their events to plugins and the web view host, and drives the event loop
 * through to process exit. AppBuilder collects plugins, the setup hook, the host and a thread
 * count; build moves them into a ShellApp and initialises each plugin with its settings section,
 * built-ins first. create_window registers a window and its resource tables under its label, and
 * the Destroyed event removes them, with the last window ending the loop. mutex_ guards only the
 * label maps, and host and plugin callbacks are made outside it. run executes the loop, sends the
 * exit event, releases resources, then relaunches or exits.
 */
#include "app/app.hpp"

#include <cstdio>

#include "platform/system.hpp"

namespace mv::app {

// Relaunch: a fresh copy of the shell with the start-up arguments, then this process
// ends with 0 whatever happened to the start.
void relaunch() {
  // When the executable path is unknown, nothing is started, but the process still exits with 0.
  auto exe = sys::executable_path();
  if (exe) {
    const auto& args = sys::startup_args();
    std::vector<std::string> rest;
    // Element 0 is the program name and is dropped, so an empty argument list relaunches with no
    // arguments.
    if (!args.empty()) rest.assign(args.begin() + 1, args.end());
    (void)sys::spawn_detached(*exe, rest);
  }
  sys::exit_process(0);
}

// ---- AppBuilder ----

AppBuilder::AppBuilder(std::string invoke_key, std::string init_script)
    : invoke_key_(std::move(invoke_key)), init_script_(std::move(init_script)) {}

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> p) {
  plugins_.push_back(std::move(p));
  return *this;
}
AppBuilder& AppBuilder::builtin(std::unique_ptr<Plugin> p) {
  builtins_.push_back(std::move(p));
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::web_view_host(std::unique_ptr<WebViewHost> host) {
  host_ = std::move(host);
  return *this;
}
AppBuilder& AppBuilder::workers(unsigned threads) {
  worker_threads_ = threads;
  return *this;
}

// Moves the builder's members into the app, so one builder yields one app.
Result<std::unique_ptr<ShellApp>> AppBuilder::build(ShellSettings settings,
                                                    std::unique_ptr<platform::Backend> backend) {
  std::unique_ptr<ShellApp> app(new ShellApp());
  app->settings_ = std::move(settings);
  app->invoke_key_ = std::move(invoke_key_);
  app->init_script_ = std::move(init_script_);
  app->backend_ = std::move(backend);
  app->workers_ = std::make_unique<WorkerPool>(worker_threads_);
  app->host_ = std::move(host_);
  app->setup_ = std::move(setup_);
  // Built-ins are placed ahead of registered plugins, so they initialise first and win name
  // lookups in plugin(), which returns the first match.
  for (auto& p : builtins_) app->plugins_.push_back(std::move(p));
  for (auto& p : plugins_) app->plugins_.push_back(std::move(p));

  // Each plugin gets the settings entry keyed by its name(): with plugins {"fs": {...}}, plugin
  // "fs" gets a pointer to that object and the others get null; a non-object plugins value gives
  // null to all of them.
  for (auto& p : app->plugins_) {
    const nlohmann::json* section = nullptr;
    const auto& sections = app->settings_.plugins;
    if (sections.is_object()) {
      auto it = sections.find(std::string(p->name()));
      if (it != sections.end()) section = &*it;
    }
    // The first failure stops the loop: later plugins are never initialised, and the partly built
    // app is destroyed.
    if (auto r = p->initialize(*app, section); !r)
      return fail("Error deserializing 'plugins." + std::string(p->name()) +
                  "' within your Kestrin configuration: " + r.error().message);
  }
  return app;
}

// ---- ShellApp ----

ShellApp::~ShellApp() {
  // Workers may still hold references into the app; stop them first.
  workers_.reset();
}

Plugin* ShellApp::plugin(std::string_view name) const {
  for (const auto& p : plugins_)
    if (p->name() == name) return p.get();
  return nullptr;
}

Result<std::shared_ptr<platform::Window>> ShellApp::create_window(
    const platform::WindowDefinition& definition, platform::NewWindowHandler new_window) {
  // The event handler keeps its own copy of the label and captures this, so every event of the
  // window is routed back to this app by label.
  std::string label = definition.label;
  auto window = backend_->create_window(
      definition, settings_.default_window_icon,
      [this, label](const platform::WindowEvent& e) { dispatch_window_event(label, e); });
  // Nothing has been registered yet, so a backend failure needs no rollback.
  if (!window) return std::unexpected(window.error());
  {
    std::lock_guard lock(mutex_);
    // Registered before the host runs, so window(label) already works inside the host's calls; an
    // existing label's window and table are replaced.
    windows_[label] = *window;
    window_tables_[label] = std::make_shared<ResourceTable>();
  }
  // Without a host, the window gets no web view and no web view table.
  if (host_) {
    host_->window_created(*this, label);
    auto wv = host_->create(*this, *window, definition, std::move(new_window));
    if (!wv) {
      {
        std::lock_guard lock(mutex_);
        windows_.erase(label);
        window_tables_.erase(label);
      }
      // Not under the lock: destroying the window delivers its events, whose handlers
      // take the lock again (a failed web view used to hang start-up here).
      (void)(*window)->destroy();
      return std::unexpected(wv.error());
    }
    {
      std::lock_guard lock(mutex_);
      web_views_[label] = *wv;
      webview_tables_[label] = std::make_shared<ResourceTable>();
    }
    // Announced only after the web view and its table are in the maps.
    host_->webview_created(*this, label);
  }
  for (auto& p : plugins_) p->on_window_created(*this, *window);
  return window;
}

// std::less<> lets a string_view key be looked up without building a string; an unknown label
// gives null.
std::shared_ptr<platform::Window> ShellApp::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// Returns a copy in label order, so callers iterate without holding the lock.
std::vector<std::shared_ptr<platform::Window>> ShellApp::windows() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<platform::Window>> out;
  for (auto& [k, w] : windows_) out.push_back(w);
  return out;
}

std::shared_ptr<platform::WebView> ShellApp::web_view(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = web_views_.find(label);
  return it == web_views_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<platform::WebView>> ShellApp::web_views() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<platform::WebView>> out;
  for (auto& [k, w] : web_views_) out.push_back(w);
  return out;
}

// Null for an unknown label; the shared pointer keeps the table alive after its window is removed.
std::shared_ptr<ResourceTable> ShellApp::window_resources(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = window_tables_.find(label);
  return it == window_tables_.end() ? nullptr : it->second;
}

std::shared_ptr<ResourceTable> ShellApp::webview_resources(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = webview_tables_.find(label);
  return it == webview_tables_.end() ? nullptr : it->second;
}

// Table pointers are gathered under the lock and cleared outside it, so Resource::close runs
// without mutex_ held; the tables stay in their maps, only emptied.
void ShellApp::release_resources() {
  std::vector<std::shared_ptr<ResourceTable>> tables;
  {
    std::lock_guard lock(mutex_);
    for (auto& [k, t] : webview_tables_) tables.push_back(t);
    for (auto& [k, t] : window_tables_) tables.push_back(t);
  }
  for (auto& t : tables) t->clear();
  app_resources_.clear();
}

Result<void> ShellApp::request_exit(int code) {
  // A false result from quit is taken to mean the loop no longer runs.
  if (!backend_->quit(code))
    return fail("failed to send message to the event loop: the loop is not running");
  return {};
}

void ShellApp::dispatch_window_event(const std::string& label, const platform::WindowEvent& event) {
  auto w = window(label);
  // Events for a label already removed, for example after its Destroyed event, are dropped.
  if (!w) return;
  // Plugins, then the host, see every event before the Destroyed cleanup below, so window(label)
  // still finds the window during their calls.
  for (auto& p : plugins_) p->on_window_event(*this, w, event);
  if (host_) host_->window_event(*this, label, event);
  if (event.kind == platform::WindowEvent::Kind::Destroyed) {
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      windows_.erase(label);
      web_views_.erase(label);
      if (auto it = webview_tables_.find(label); it != webview_tables_.end()) {
        // The table is emptied, closing its resources, before the entry goes, so any other holder
        // of this table sees it empty.
        it->second->clear();
        webview_tables_.erase(it);
      }
      if (auto it = window_tables_.find(label); it != window_tables_.end()) {
        it->second->clear();
        window_tables_.erase(it);
      }
      // Computed under the same lock as the erase, so it reflects this removal.
      last = windows_.empty();
    }
    // The host hears of the removal only after the maps are cleared.
    if (host_) host_->webview_destroyed(*this, label);
    // The last window closing ends the event loop.
    if (last) backend_->quit(0);
  }
}

int ShellApp::run_loop() {
  // The callback runs once the loop starts; the loop's return value becomes the exit code.
  return backend_->run([this] {
    // Windows the platform creates by itself come first, then the setup hook.
    for (const auto& def : settings_.windows) {
      // Definitions with create off are skipped and left for the setup hook or later create_window
      // calls.
      if (!def.create) continue;
      // Any failure ends the process with 1 before the setup hook runs.
      if (auto r = create_window(def); !r) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                     r.error().message.c_str());
        sys::exit_process(1);
      }
    }
    // The hook runs after every automatic window exists, so it can look them up by label.
    if (setup_) {
      if (auto r = setup_(*this); !r) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                     r.error().message.c_str());
        sys::exit_process(1);
      }
    }
  });
}

int ShellApp::run_until_exit() {
  int code = run_loop();
  // The exit event reaches every plugin before the pending-restart check.
  for (auto& p : plugins_) p->on_exit(*this, code);
  // Released after on_exit, so plugins can still use their resources in the exit event.
  release_resources();
  return code;
}

void ShellApp::run() {
  int code = run_until_exit();
  // relaunch never returns; without a pending restart, the process ends with the loop's code.
  if (restart_pending_) relaunch();
  sys::exit_process(code);
}

}  // namespace mv::app
