#pragma once
// The compiled-in settings record. A generator turns kestrin.conf.json into code that
// fills these structures; see tools/gen.
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/semver.hpp"
#include "base/url.hpp"
#include "platform/geometry.hpp"
#include "platform/window_definition.hpp"

namespace mv::bridge {
struct PagePermissionTable;
}  // namespace mv::bridge

namespace mv::app {

struct PackageMetadata {
  std::string authors, description, name;
};

// Embedded assets of the local origin: path ("/index.html") to compressed bytes.
struct EmbeddedAsset {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  bool brotli = true;
};
using AssetTable = std::map<std::string, EmbeddedAsset, std::less<>>;

struct ShellSettings {
  std::string product_name;
  std::string version;  // SemVer text
  SemVer parsed_version;
  std::string identifier;
  std::vector<platform::WindowDefinition> windows;
  std::optional<std::string> csp;
  bool freeze_prototype = false;
  std::string pattern = "brownfield";
  std::optional<std::string> dev_url;
  std::optional<Url> parsed_dev_url;
  std::string frontend_dist;
  bool use_dev_url = false;  // development builds load dev_url instead of the window url
  std::vector<std::string> bundle_icons;
  nlohmann::json plugins = nlohmann::json::object();
  PackageMetadata package;
  // Deployment value: the external sign-in provider's host.
  std::string sign_in_host;

  // Build products.
  const AssetTable* assets = nullptr;
  const bridge::PagePermissionTable* permissions = nullptr;
  std::optional<platform::Icon> default_window_icon;

  const platform::WindowDefinition* find_window(std::string_view label) const;
};

}  // namespace mv::app