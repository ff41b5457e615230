#pragma once
// A plugin: a named group of page commands plus hooks into the application's life.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/invocation.hpp"
#include "base/error.hpp"
#include "platform/window.hpp"

namespace mv::app {

class ShellApp;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;

  // Runs while the application is built, in registration order. `section` is the
  // plugin's entry of the settings' `plugins` object, or null when there is none. A
  // failure's text is the reason in "Error deserializing 'plugins.<name>' ...".
  virtual Result<void> initialize(ShellApp& app, const nlohmann::json* section) {
    (void)app;
    (void)section;
    return {};
  }

  // Scripts this plugin adds to every page (wrapped in an IIFE by the host).
  virtual std::vector<std::string> page_scripts(const ShellApp& app) const {
    (void)app;
    return {};
  }

  // Returns false when the command is unknown. Otherwise the handler owns the call and
  // answers it through inv.respond at most once, now or later from any thread.
  virtual bool handle(Invocation& inv) {
    (void)inv;
    return false;
  }

  virtual void on_window_created(ShellApp& app, const std::shared_ptr<platform::Window>& window) {
    (void)app;
    (void)window;
  }
  virtual void on_window_event(ShellApp& app, const std::shared_ptr<platform::Window>& window,
                               const platform::WindowEvent& event) {
    (void)app;
    (void)window;
    (void)event;
  }
  // The exit event: once, after the event loop has ended.
  virtual void on_exit(ShellApp& app, int code) {
    (void)app;
    (void)code;
  }
};

}  // namespace mv::app