#pragma once
// The update check: ask each endpoint for a release description and decide whether it
// offers an update for this shell.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/rfc3339.hpp"
#include "base/semver.hpp"
#include "base/url.hpp"
#include "update/check_context.hpp"
#include "update/http_headers.hpp"
#include "update/manifest.hpp"
#include "update/settings.hpp"

namespace mv::update {

// The updater's error: a display text the page receives unchanged.
using UpdateError = Error;

struct CheckOptions {
  HeaderList headers;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
};

struct PendingUpdate {
  std::string current_version;
  std::string version;  // canonical SemVer text
  std::optional<DateTime> date;
  std::optional<std::string> notes;
  Url download_url;
  std::string signature;
  nlohmann::ordered_json raw_manifest;
  HeaderList headers;  // the check's extra headers
  std::optional<Url> proxy;
  std::optional<std::chrono::milliseconds> timeout;  // set only for a download
  bool restart_after_install = true;
  UpdaterSettings settings;
  std::string product_name;
  std::vector<std::string> process_args;
  std::optional<std::filesystem::path> ca_file;  // from CheckContext; tests and tools only
};

// Runs the check. No value means no update.
Result<std::optional<PendingUpdate>> check_for_update(const UpdaterSettings& settings,
                                                      const CheckContext& context,
                                                      const CheckOptions& options);

// The steps of the check that need no network, exposed for tests and tools.

// Replaces the placeholders in an endpoint's normalised URL text.
std::string expand_endpoint(std::string_view href, const SemVer& current_version,
                            std::string_view target, std::string_view arch,
                            std::string_view bundle_type);
// The version as written into URLs: controls, non-ASCII bytes and "+" percent-encoded.
std::string encode_version_for_url(const SemVer& version);
// True when `announced` counts as an update over `current`.
bool is_update(const SemVer& current, const SemVer& announced, bool allow_downgrades);

struct ChosenPackage {
  Url url;
  std::string signature;
};
Result<ChosenPackage> choose_package(const UpdateManifest& manifest,
                                     const std::optional<std::string>& target,
                                     std::string_view os_name, std::string_view arch,
                                     std::optional<InstalledBy> installer_kind);

// The release as a page receives it; `rid` comes first when given.
nlohmann::ordered_json update_metadata(const PendingUpdate& update,
                                       std::optional<std::uint32_t> rid = std::nullopt);

}  // namespace mv::update