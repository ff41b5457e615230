#pragma once
// The shell's shipped settings, as far as the release tools need them.
#include <nlohmann/json.hpp>
#include <string>

#include "base/semver.hpp"

namespace mv::tools {

struct Shipped {
  std::string product_name = "Marrowvale Online";
  SemVer version;
  nlohmann::ordered_json updater = nlohmann::ordered_json::object();  // the "updater" section
};

// Read from the configuration compiled into the tool; missing parts keep the defaults.
Shipped shipped();

}  // namespace mv::tools
