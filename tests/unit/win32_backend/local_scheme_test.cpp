// The local schemes as the web view runtime sees them, and failed loads in portable kinds.
#include "platform/win32/backend/local_scheme.hpp"

#include <gtest/gtest.h>

#include "platform/win32/backend/load_status.hpp"

namespace mv::testing {
namespace {

using namespace platform;
using platform::win32::local_request;

TEST(LocalScheme, FiltersNameOnlyTheShellsOwnHosts) {
  // The https flag picks the URL scheme; each filter covers only the host "<name>.localhost" and
  // every path under it.
  EXPECT_EQ(win32::local_scheme_filter("ipc", true), "https://ipc.localhost/*");
  EXPECT_EQ(win32::local_scheme_filter("kestrin", false), "http://kestrin.localhost/*");
}

TEST(LocalScheme, RequestsReachTheirHandlerUnderTheSchemesOwnName) {
  const std::vector<std::string> names{"ipc", "kestrin"};
  struct Case {
    const char* uri;
    bool https;
    const char* scheme;  // null: not a local request
    const char* url;
  };
  // A match rewrites "<http or https>://<name>.localhost" into "<name>://localhost", keeping path,
  // query and fragment; a bare host gains no trailing slash.
  const Case cases[] = {
      {"https://ipc.localhost/plugin%3Aopener%7Copen_url", true, "ipc",
       "ipc://localhost/plugin%3Aopener%7Copen_url"},
      {"https://kestrin.localhost/index.html?a=1#top", true, "kestrin",
       "kestrin://localhost/index.html?a=1#top"},
      {"https://kestrin.localhost", true, "kestrin", "kestrin://localhost"},
      {"https://kestrin.localhost?x", true, "kestrin", "kestrin://localhost?x"},
      {"http://ipc.localhost/x", false, "ipc", "ipc://localhost/x"},
      // The other URL scheme, other hosts, hosts that only begin the same way.
      {"http://ipc.localhost/x", true, nullptr, nullptr},
      {"https://ipc.localhost/x", false, nullptr, nullptr},
      {"https://ipc.localhost.example/x", true, nullptr, nullptr},
      {"https://ipc.localhostx/", true, nullptr, nullptr},
      {"https://ipc.localhost:8443/x", true, nullptr, nullptr},
      {"https://ipcx.localhost/", true, nullptr, nullptr},
      {"https://game.example/ipc.localhost/", true, nullptr, nullptr},
      {"https://other.localhost/", true, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // The flag must match the URL's own scheme; a mismatch, a port, a longer host, or a host
    // outside the given names yields no request.
    auto r = local_request(c.uri, names, c.https);
    if (!c.scheme) {
      EXPECT_FALSE(r) << c.uri;
      continue;
    }
    ASSERT_TRUE(r) << c.uri;
    EXPECT_EQ(r->scheme, c.scheme) << c.uri;
    EXPECT_EQ(r->url, c.url) << c.uri;
  }
}

TEST(LocalScheme, AHeaderValueCannotAddAHeader) {
  Headers h;
  h.add("Content-Type", "text/plain");
  // Tries to smuggle a second header through CR LF inside a value.
  h.add("X-Note", "a\r\nSet-Cookie: b");
  // Each CR and LF becomes a space, so "a\r\nSet-Cookie" turns into "a  Set-Cookie" on the same
  // line; every header line ends with CR LF, and no headers give an empty block.
  EXPECT_EQ(win32::header_block(h), "Content-Type: text/plain\r\nX-Note: a  Set-Cookie: b\r\n");
  EXPECT_EQ(win32::header_block(Headers{}), "");
}

TEST(LoadStatus, RuntimeFailuresMapOntoThePortableKinds) {
  // Several runtime statuses collapse onto one portable kind, and a status with no closer kind,
  // such as authentication required or unknown, maps to Other.
  const std::pair<COREWEBVIEW2_WEB_ERROR_STATUS, LoadError> cases[] = {
      {COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, LoadError::NameNotResolved},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, LoadError::ConnectionRefused},
      {COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, LoadError::ConnectionRefused},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, LoadError::ConnectionLost},
      {COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, LoadError::TimedOut},
      {COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, LoadError::Disconnected},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, LoadError::Insecure},
      {COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, LoadError::Cancelled},
      {COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED, LoadError::Other},
      {COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, LoadError::Other},
  };
  for (const auto& [status, kind] : cases)
    EXPECT_EQ(win32::load_error(status), kind) << static_cast<int>(status);
}

}  // namespace
}  // namespace mv::testing
