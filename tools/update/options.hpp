#pragma once
// Command line of marrowvale-update.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "update/http_headers.hpp"

namespace mv::tools {

struct ToolOptions {
  std::string command;  // "verify", "check", "fetch" or "manifest"
  std::string operand;  // the package (verify) or the endpoint URL (check, fetch)

  std::optional<std::string> pubkey;
  std::optional<std::string> signature_file;
  std::optional<std::string> version;
  bool require_signed_version = false;
  std::optional<std::string> out;

  std::optional<std::string> current_version;
  std::optional<std::string> target;
  update::HeaderList headers;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<std::string> proxy;
  bool allow_downgrades = false;
  bool insecure_transport = false;
  std::optional<std::string> installer_kind;
  std::optional<std::string> cacert;
  // Another platform than the one this build runs on (check, fetch).
  std::optional<std::string> os;
  std::optional<std::string> arch;

  // manifest: the release's notes and date, and one KEY=URL,PACKAGE,SIGNATURE per platform
  // (checked when the manifest is made, not here).
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::vector<std::string> platforms;
};

extern const char* const kUsage;

// Fails with a one-line reason for a malformed command line.
Result<ToolOptions> parse_options(const std::vector<std::string>& args);

}  // namespace mv::tools
