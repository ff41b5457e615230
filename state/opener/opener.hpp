#pragma once
// `ExternalOpener`: the link-click script added to every page, and the "opener"
// commands that hand URLs and files to the system.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/plugin.hpp"

namespace mv::state {

class ExternalOpener : public app::Plugin {
 public:
  using OpenFn = std::function<Result<void>(const std::string&)>;
  using RevealFn = std::function<Result<void>(const std::filesystem::path& folder,
                                              const std::vector<std::filesystem::path>& items)>;

  ExternalOpener();
  // For tests: observe what would be opened.
  ExternalOpener(OpenFn open, RevealFn reveal);

  std::string_view name() const override { return "opener"; }
  std::vector<std::string> page_scripts(const app::ShellApp& app) const override;
  bool handle(app::Invocation& inv) override;

  // `LinkClickScript`: turns clicks on web, mail and telephone links that would open a
  // new window (target _blank, or Ctrl/Shift held) into "plugin:opener|open_url".
  static const char* link_click_script();

  Result<void> open_url(const app::CallScopes& scopes, const std::string& url,
                        const std::optional<std::string>& with);
  Result<void> reveal_items(const std::vector<std::string>& paths);

 private:
  OpenFn open_;
  RevealFn reveal_;
};

}  // namespace mv::state