#pragma once
// The portable half of the web view host: builds the web view configuration for a
// window definition (start URL, data folder, browser arguments, scripts, the "ipc" and
// "kestrin" schemes, the message route) and announces windows and web views to pages.
#include <filesystem>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "bridge/core.hpp"

namespace mv::bridge {

// The URL of `path` on the shell's own origin: "kestrin://localhost/<path>", or on
// Windows "https://kestrin.localhost/<path>" ("http" when use_https_scheme is false).
std::string local_url(std::string_view path, std::string_view os_name, bool use_https_scheme);

// The URL a web view for `definition` starts at.
std::string start_url(const app::ShellSettings& settings,
                      const platform::WindowDefinition& definition, std::string_view os_name);

// The data folder: the definition's own, else the local data folder joined with the
// identifier. Created with its parents.
Result<std::filesystem::path> prepare_data_dir(const app::ShellSettings& settings,
                                               const platform::WindowDefinition& definition);

// For the "main" window of an http(s) game page: failures of the game's top-level
// navigation show the shell's error page, which retries with a growing delay and at once
// when the network comes back (bridge/offline.hpp).
void watch_game_loads(app::ShellApp& app, const platform::WindowDefinition& definition,
                      platform::WebViewConfig& config);

// The complete configuration (exposed for tests).
Result<platform::WebViewConfig> make_web_view_config(app::ShellApp& app,
                                                     const platform::WindowDefinition& definition,
                                                     platform::NewWindowHandler new_window);

class BridgeHost final : public app::WebViewHost {
 public:
  explicit BridgeHost(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  Result<std::shared_ptr<platform::WebView>> create(app::ShellApp& app,
                                                    const std::shared_ptr<platform::Window>& window,
                                                    const platform::WindowDefinition& definition,
                                                    platform::NewWindowHandler new_window) override;
  void window_created(app::ShellApp& app, const std::string& label) override;
  void webview_created(app::ShellApp& app, const std::string& label) override;
  void window_event(app::ShellApp& app, const std::string& label,
                    const platform::WindowEvent& event) override;
  void webview_destroyed(app::ShellApp& app, const std::string& label) override;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace mv::bridge