#pragma once
// What a check needs to know about the running shell. The shell fills it from its own
// settings and the platform (running_context.hpp); tests fill it directly.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/semver.hpp"
#include "update/package_kind.hpp"

namespace mv::update {

struct CheckContext {
  SemVer current_version;
  // The platform key's halves, e.g. "linux" and "x86_64".
  std::string os_name;
  std::string arch;
  std::optional<InstalledBy> installer_kind;
  std::string product_name;
  std::vector<std::string> process_args;  // program name first
  // Read at every check; a failure ends the check with its text.
  std::function<Result<std::filesystem::path>()> executable_path;
  // Extra trust anchors (a PEM bundle that replaces the system store). Only tests and the
  // maker tool set it; the shell never does, and nothing reads it from the environment.
  std::optional<std::filesystem::path> ca_file;
};

}  // namespace mv::update