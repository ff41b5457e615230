#pragma once
// The updater plugin's section of the compiled-in settings.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/url.hpp"

namespace mv::update {

enum class InstallMode { basic_ui, quiet, passive };

struct WindowsUpdaterSettings {
  InstallMode install_mode = InstallMode::passive;
  std::vector<std::string> installer_args;
};

struct UpdaterSettings {
  std::vector<Url> endpoints;
  std::string pubkey;
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  bool require_signed_version = false;
  bool allow_downgrades = false;
  std::optional<WindowsUpdaterSettings> windows;

  // Reads the "updater" section. The error is the bare reason; the plugin wrapper puts
  // the "Error deserializing 'plugins.updater' ..." preamble in front of it.
  static Result<UpdaterSettings> from_json(const nlohmann::json& section);
  static Result<UpdaterSettings> from_json(const nlohmann::ordered_json& section);

  InstallMode install_mode() const {
    return windows ? windows->install_mode : InstallMode::passive;
  }
};

}  // namespace mv::update