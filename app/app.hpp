#pragma once
// The running application (`ShellApp`) and its builder.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin.hpp"
#include "app/resources.hpp"
#include "app/settings.hpp"
#include "app/worker_pool.hpp"
#include "base/error.hpp"
#include "platform/backend.hpp"

namespace mv::app {

class ShellApp;

// Puts a web view into a newly created window: the portable half of the web view host
// (bridge/) implements it with the injected scripts, the local schemes and the message
// route.
class WebViewHost {
 public:
  virtual ~WebViewHost() = default;
  virtual Result<std::shared_ptr<platform::WebView>> create(
      ShellApp& app, const std::shared_ptr<platform::Window>& window,
      const platform::WindowDefinition& definition, platform::NewWindowHandler new_window) = 0;
  // Announces a created window / web view to the pages ("kestrin://window-created" ...).
  virtual void window_created(ShellApp& app, const std::string& label) {
    (void)app;
    (void)label;
  }
  virtual void webview_created(ShellApp& app, const std::string& label) {
    (void)app;
    (void)label;
  }
  // A window event, for the pages' built-in window events.
  virtual void window_event(ShellApp& app, const std::string& label,
                            const platform::WindowEvent& event) {
    (void)app;
    (void)label;
    (void)event;
  }
  // The web view went away: drop what belongs to it.
  virtual void webview_destroyed(ShellApp& app, const std::string& label) {
    (void)app;
    (void)label;
  }
};

// Starts a fresh copy of the shell with the recorded executable path and start-up
// arguments (program name dropped), then ends this process with code 0.
[[noreturn]] void relaunch();

using SetupHook = std::function<Result<void>(ShellApp&)>;

class ShellApp {
 public:
  ~ShellApp();
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  const ShellSettings& settings() const { return settings_; }
  const std::string& invoke_key() const { return invoke_key_; }
  // The bridge initialisation (transport) script, built once per process.
  const std::string& init_script() const { return init_script_; }
  platform::Backend& backend() { return *backend_; }
  WorkerPool& workers() { return *workers_; }

  // Plugins: built-in groups first, then the registered plugins, in order.
  Plugin* plugin(std::string_view name) const;
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }

  // Creates a window and its web view from `definition` (UI thread). Plugins'
  // window-creation hooks run after the web view exists.
  Result<std::shared_ptr<platform::Window>> create_window(
      const platform::WindowDefinition& definition, platform::NewWindowHandler new_window = {});

  std::shared_ptr<platform::Window> window(std::string_view label) const;
  std::vector<std::shared_ptr<platform::Window>> windows() const;
  std::shared_ptr<platform::WebView> web_view(std::string_view label) const;
  std::vector<std::shared_ptr<platform::WebView>> web_views() const;

  // Resource tables: shell-wide, per window label, per web view label.
  ResourceTable& resources() { return app_resources_; }
  std::shared_ptr<ResourceTable> window_resources(std::string_view label);
  std::shared_ptr<ResourceTable> webview_resources(std::string_view label);
  // Releases every table (application, windows, web views).
  void release_resources();

  // Asks the running loop to end with `code`; fails when the loop no longer runs.
  Result<void> request_exit(int code);
  void set_restart_pending() { restart_pending_ = true; }
  bool restart_pending() const { return restart_pending_; }

  // Runs the event loop, then the exit sequence: exit event to every plugin, resources
  // released, then relaunch when a restart is pending, else the process ends with the
  // loop's code. Never returns.
  [[noreturn]] void run();
  // The loop and the exit event, without ending the process (tests). Returns the code.
  int run_until_exit();

  // Routes a window event (backends call this on the UI thread).
  void dispatch_window_event(const std::string& label, const platform::WindowEvent& event);

 private:
  friend class AppBuilder;
  ShellApp() = default;
  int run_loop();

  ShellSettings settings_;
  std::string invoke_key_;
  std::string init_script_;
  std::unique_ptr<platform::Backend> backend_;
  std::unique_ptr<WorkerPool> workers_;
  std::unique_ptr<WebViewHost> host_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;

  mutable std::mutex mutex_;  // guards the maps below
  std::map<std::string, std::shared_ptr<platform::Window>, std::less<>> windows_;
  std::map<std::string, std::shared_ptr<platform::WebView>, std::less<>> web_views_;
  std::map<std::string, std::shared_ptr<ResourceTable>, std::less<>> window_tables_;
  std::map<std::string, std::shared_ptr<ResourceTable>, std::less<>> webview_tables_;
  ResourceTable app_resources_;
  std::atomic<bool> restart_pending_{false};
};

class AppBuilder {
 public:
  AppBuilder(std::string invoke_key, std::string init_script);
  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  // Built-in command groups, initialised before the registered plugins.
  AppBuilder& builtin(std::unique_ptr<Plugin> plugin);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& web_view_host(std::unique_ptr<WebViewHost> host);
  AppBuilder& workers(unsigned threads);

  // Initialises the plugins in order. A plugin's failure gives
  // "Error deserializing 'plugins.<name>' within your Kestrin configuration: <reason>".
  Result<std::unique_ptr<ShellApp>> build(ShellSettings settings,
                                          std::unique_ptr<platform::Backend> backend);

 private:
  std::string invoke_key_, init_script_;
  std::vector<std::unique_ptr<Plugin>> builtins_, plugins_;
  SetupHook setup_;
  std::unique_ptr<WebViewHost> host_;
  unsigned worker_threads_ = 4;
};

}  // namespace mv::app