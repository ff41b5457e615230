#pragma once
// The updater's page commands: check, download, install and download_and_install. The
// objects a page names between calls live in the calling web view's resource table.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "app/invocation.hpp"
#include "app/resources.hpp"
#include "update/check.hpp"
#include "update/download.hpp"
#include "update/install.hpp"

namespace mv::update {

class PendingUpdateResource final : public app::Resource {
 public:
  explicit PendingUpdateResource(PendingUpdate u) : update(std::move(u)) {}
  std::string_view kind() const override { return "PendingUpdate"; }
  const PendingUpdate update;
};

class DownloadedPackageResource final : public app::Resource {
 public:
  explicit DownloadedPackageResource(DownloadedPackage p) : package(std::move(p)) {}
  std::string_view kind() const override { return "DownloadedPackage"; }
  const DownloadedPackage package;
};

// One progress notification as the page receives it ("event" first).
nlohmann::ordered_json download_progress_message(const DownloadEvent& event);

class UpdateCommands {
 public:
  UpdateCommands(UpdaterSettings settings, CheckContext context);

  // How an installer is started and how the process ends afterwards. The defaults are
  // the system's; tests put recorders here.
  void set_launcher(install::Launcher launch);
  void set_exit(std::function<void(int)> exit_process);
  // The system whose packages are installed (tests take Windows' part on any system).
  void set_system(std::string system);

  // False when `inv.command` is not one of the four. Otherwise the call is answered
  // later from a worker thread (or never, when an installer was started).
  bool handle(app::Invocation& inv);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace mv::update