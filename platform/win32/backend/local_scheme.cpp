/*
 * Maps the shell's local schemes onto hosts of the web view runtime and back. It builds the
 * resource filter for each scheme name and turns a matching request URL into the URL that scheme's
 * handler sees. It also formats response headers and reason phrases the way the runtime takes
 * them.
 */
#include "platform/win32/backend/local_scheme.hpp"

#include <algorithm>

namespace mv::platform::win32 {

namespace {
std::string base(bool https) { return https ? "https://" : "http://"; }

std::string one_line(std::string text) {
  // CR and LF each become one space, so "a\r\nb" turns into "a  b" and the line count never grows.
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return text;
}
}  // namespace

std::string local_scheme_filter(std::string_view name, bool https) {
  return base(https) + std::string(name) + ".localhost/*";
}

std::optional<LocalRequest> local_request(std::string_view uri,
                                          const std::vector<std::string>& names, bool https) {
  const std::string b = base(https);
  // Names are tried in order; the first one whose host matches and ends properly wins.
  for (const auto& name : names) {
    const std::string host = b + name + ".localhost";
    if (!uri.starts_with(host)) continue;
    const std::string_view rest = uri.substr(host.size());
    // The host must end here: "https://ipc.localhost.example/" is somebody else's.
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#')
      continue;
    // "https://" and the name and "." give way to the name and "://".
    return LocalRequest{name, name + "://localhost" + std::string(rest)};
  }
  return std::nullopt;
}

std::string header_block(const Headers& headers) {
  std::string lines;
  for (const auto& [name, value] : headers.entries)
    lines += one_line(name) + ": " + one_line(value) + "\r\n";
  return lines;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Content Too Large";
    case 500:
      return "Internal Server Error";
    default:
      // Codes not listed fall back by class: 302 gives "OK", while 418 and 503 give "Error".
      return status < 400 ? "OK" : "Error";
  }
}

}  // namespace mv::platform::win32
