#pragma once
// Permission enforcement: classifies the calling page and resolves a command against
// the page permission table.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/invocation.hpp"
#include "base/url.hpp"
#include "bridge/permissions.hpp"

namespace mv::bridge {

// `CallOrigin`: Local, or Remote with the call URL.
struct CallOrigin {
  bool local = false;
  Url url;
};

// The origins the shell itself serves on the running platform.
struct LocalOrigins {
  std::string os_name;           // "windows" serves https://<scheme>.localhost
  bool use_https_scheme = true;  // windows only: https or http
  std::optional<Url> frontend;   // the front end's address when it is a URL

  static LocalOrigins for_app(std::string_view os_name, bool use_https_scheme,
                              std::string_view frontend_dist);
};

inline constexpr std::string_view kServedSchemes[] = {"kestrin", "ipc"};

CallOrigin classify(const Url& call_url, const LocalOrigins& local);

// The grants that let the caller run `command`; empty when none does.
std::vector<const PermissionGrant*> resolve(const PagePermissionTable& table,
                                            std::string_view command, std::string_view window_label,
                                            std::string_view webview_label,
                                            const CallOrigin& origin);

// The scope lists a command receives: the matched grants' command scopes and the
// plugin's global scope.
app::CallScopes scopes_for(const PagePermissionTable& table, std::string_view plugin,
                           const std::vector<const PermissionGrant*>& grants);

// Matches a remote grant's URL pattern (URL Pattern syntax, base/url_pattern.hpp) against
// the call URL, component by component. A pattern that does not compile matches nothing;
// the build refuses such patterns in the declarations before they get here.
bool url_pattern_matches(std::string_view pattern, const Url& url);

}  // namespace mv::bridge