#pragma once
// A one-request HTTP client: GET with a header list, the body streamed to a handler in the
// chunks the transport delivers. One implementation per operating system (libcurl on
// Linux, WinHTTP on Windows); both give the same texts for the same failures.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/url.hpp"

namespace mv::sys {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};
using HeaderList = std::vector<HttpHeader>;

// Header names compare without regard to ASCII case.
bool same_header_name(std::string_view a, std::string_view b);
const HttpHeader* find_header(const HeaderList& headers, std::string_view name);

struct HttpClientOptions {
  // The two dangerous settings: skip the certificate chain check, or the host-name check.
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  // Limits the whole exchange, from connecting to the end of the body.
  std::optional<std::chrono::milliseconds> timeout;
  // Used for every scheme when set; otherwise the system's proxy configuration applies.
  std::optional<Url> proxy;
  // PEM trust anchors replacing the system store; set by tests and the maker tool only.
  std::optional<std::filesystem::path> ca_file;
};

struct ResponseHead {
  int status = 0;
  HeaderList headers;  // the final response's, in arrival order
  const std::string* header(std::string_view name) const;
};

class ResponseHandler {
 public:
  virtual ~ResponseHandler() = default;
  // Called once per request, for the final response (after redirects), before its first
  // chunk or at its end when the body is empty. Returning false stops the transfer.
  virtual bool on_head(const ResponseHead& head) = 0;
  // Called for every chunk of the body, in order. Returning false stops the transfer.
  virtual bool on_chunk(std::span<const std::uint8_t> chunk) = 0;
};

enum class Transfer { complete, stopped };

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

  // Sends GET. Fails with the transport's message when there is no response or the body
  // breaks off; a handler that asked to stop gives Transfer::stopped. The texts:
  //   "error sending request for url (<url without credentials>): <detail>"
  //   "error reading response body: <detail>"
  Result<Transfer> get(const Url& url, const HeaderList& headers, ResponseHandler& handler);

 private:
  HttpClientOptions options_;
};

// The URL without its user name and password, for messages.
std::string redacted_url(const Url& url);

}  // namespace mv::sys
