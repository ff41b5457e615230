// The HTTP client on libcurl.
#include "platform/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace mv::sys {
namespace {

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, SlistDeleter>;

// Chunks up to this size are handed over at once; fewer callbacks for large packages.
constexpr long kReceiveBufferSize = 512 * 1024;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// The status code of a status line such as "HTTP/1.1 404 Not Found" or "HTTP/2 200".
int status_of(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  int code = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

struct Exchange {
  CURL* curl = nullptr;
  ResponseHandler* handler = nullptr;
  bool https = false;  // the request began on https: every hop must stay there
  int status = 0;      // of the response whose headers are arriving
  ResponseHead head;
  bool head_delivered = false;
  bool stopped = false;
  std::optional<std::string> insecure_redirect;  // where a refused redirect pointed
  std::exception_ptr failure;

  bool deliver_head() {
    head_delivered = true;
    if (status == 0) {
      long code = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
      status = static_cast<int>(code);
    }
    head.status = status;
    return handler->on_head(head);
  }

  // curl follows a 3xx answer that names a non-empty Location, reading none of its body.
  const std::string* redirect_target() const {
    if (status < 300 || status > 399) return nullptr;
    const std::string* location = head.header("Location");
    return location && !location->empty() ? location : nullptr;
  }

  // A redirect from https to anything else would let whoever sits on the network choose
  // the answer; it is refused before it is followed.
  bool redirect_allowed(const std::string& location) {
    if (!https) return true;
    char* current = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &current);
    auto base = Url::parse(current ? current : "");
    if (!base) return true;  // curl's own protocol list still refuses plain http
    auto target = Url::parse(location, &*base);
    if (!target || target->scheme() == "https") return true;
    insecure_redirect = redacted_url(*target);
    return false;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  if (ex->head_delivered) return n;  // trailers
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim or redirect response's headers are not the final ones.
    ex->head.headers.clear();
    ex->status = status_of(line);
    return n;
  }
  line = trim(line);
  if (!line.empty()) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    ex->head.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    return n;
  }
  // The blank line: this response's headers are complete. The final response is judged
  // now, before its body, which may be slow, cut short or never come.
  try {
    if (ex->status >= 100 && ex->status <= 199) return n;  // an interim answer
    if (const std::string* location = ex->redirect_target()) {
      return ex->redirect_allowed(*location) ? n : 0;
    }
    if (!ex->deliver_head()) {
      ex->stopped = true;
      return 0;
    }
  } catch (...) {
    ex->failure = std::current_exception();
    return 0;
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  try {
    if (!ex->head_delivered && !ex->deliver_head()) {
      ex->stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
    if (!ex->handler->on_chunk({reinterpret_cast<const std::uint8_t*>(data), n})) {
      ex->stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
  } catch (...) {
    ex->failure = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

}  // namespace

Result<Transfer> HttpClient::get(const Url& url, const HeaderList& headers,
                                 ResponseHandler& handler) {
  global_init();
  CurlHandle curl(curl_easy_init());
  if (!curl) return fail("failed to create an HTTP client");
  CURL* h = curl.get();

  CurlList list;
  for (const auto& header : headers) {
    // "Name;" is curl's way to send a header with an empty value ("Name:" would remove it).
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next) return fail("failed to build the request headers");
    (void)list.release();
    list.reset(next);
  }

  Exchange ex;
  ex.curl = h;
  ex.handler = &handler;
  char errbuf[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, url.href().c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  ex.https = url.scheme() == "https";
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, ex.https ? "https" : "http,https");
  // A proxy's answer to CONNECT is not the server's: only the server's reach on_header.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, options_.accept_invalid_certs ? 0L : 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, options_.accept_invalid_hostnames ? 0L : 2L);
  if (options_.ca_file) {
    curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file->c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, options_.ca_file->c_str());
    curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, nullptr);
  }
  if (options_.timeout) {
    // curl reads 0 as "no limit"; a zero duration must still expire.
    const auto ms = options_.timeout->count();
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::clamp<long long>(ms, 1, LONG_MAX)));
  }
  if (options_.proxy) {
    curl_easy_setopt(h, CURLOPT_PROXY, options_.proxy->href().c_str());
    // An explicit proxy serves every request; the no_proxy variable must not bypass it.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  }

  const CURLcode rc = curl_easy_perform(h);
  if (ex.failure) std::rethrow_exception(ex.failure);
  if (ex.stopped) return Transfer::stopped;
  if (ex.insecure_redirect) {
    return fail("error sending request for url (" + redacted_url(url) +
                "): refused a redirect from https to plain http (" + *ex.insecure_redirect + ")");
  }
  if (rc != CURLE_OK) {
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    if (ex.head_delivered) return fail("error reading response body: " + detail);
    return fail("error sending request for url (" + redacted_url(url) + "): " + detail);
  }
  if (!ex.head_delivered && !ex.deliver_head()) return Transfer::stopped;
  return Transfer::complete;
}

}  // namespace mv::sys