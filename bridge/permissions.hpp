#pragma once
// The resolved page permission table: which bridge commands a page may call, from which
// kind of origin and in which window. Declared under shell/permissions/, resolved at
// build time (gen_permissions.cmake) and never changed while the shell runs.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace mv::bridge {

struct PermissionGrant {
  // Local: pages the shell serves itself. Remote: pages whose URL matches `url_pattern`.
  bool local = true;
  std::string url_pattern;
  std::vector<std::string> windows;   // glob patterns over the calling window's label
  std::vector<std::string> webviews;  // glob patterns over the calling web view's label
  std::optional<std::string> scope;   // key into command_scopes
};

struct ScopeLists {
  std::vector<nlohmann::json> allow, deny;
};

struct PagePermissionTable {
  // Keyed by "plugin:<group>|<command>", byte order.
  std::map<std::string, std::vector<PermissionGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<PermissionGrant>, std::less<>> denied;
  std::map<std::string, ScopeLists, std::less<>> command_scopes;
  std::map<std::string, ScopeLists, std::less<>> global_scopes;  // by plugin name
  // Named permission sets per plugin ("allow-set-title" -> command keys). Informational:
  // nothing is granted at run time.
  std::map<std::string, std::map<std::string, std::vector<std::string>>, std::less<>> catalogue;
  // Set when the table carries the application's own permission set (then commands
  // without the "plugin:" prefix need a grant too).
  bool application_permissions = false;
};

// The table resolved from shell/permissions/ (or MARROWVALE_PERMISSIONS) at build time.
const PagePermissionTable& shipped_permission_table();

}  // namespace mv::bridge