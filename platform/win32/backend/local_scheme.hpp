#pragma once
// The shell's local schemes as the web view runtime sees them: each scheme is a host of
// its own ("https://ipc.localhost/..."), which its handler sees as "ipc://localhost/...".
// Plain text work, kept apart from the runtime so that it can be tested anywhere.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview.hpp"

namespace mv::platform::win32 {

// The resource filter of scheme `name`: "https://<name>.localhost/*" ("http" when
// `https` is false). Only the shell's own host: a pattern such as "https://ipc.*" would
// also capture real sites whose names begin that way.
std::string local_scheme_filter(std::string_view name, bool https);

struct LocalRequest {
  std::string scheme;  // the scheme name whose handler answers
  std::string url;     // as the handler sees it: "<name>://localhost/<path>"
};
// The scheme among `names` that `uri` is a request of, with the URL its handler sees;
// nullopt for any other URL (another host, a host that merely begins the same way).
std::optional<LocalRequest> local_request(std::string_view uri,
                                          const std::vector<std::string>& names, bool https);

// The response header block the runtime takes: "Name: value" lines, each ended by CR LF.
// A line break inside a name or value becomes a space, so no header can add another.
std::string header_block(const Headers& headers);

// The reason phrase the runtime wants beside a status code.
const char* reason_phrase(int status);

}  // namespace mv::platform::win32
