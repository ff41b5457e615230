// The HTTP client on WinHTTP: the system's certificate store and proxy configuration,
// the same interface and texts as the client of other systems.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
// clang-format on

#include "platform/http_client.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "base/base64.hpp"
#include "platform/system.hpp"
#include "platform/win32/win32.hpp"

namespace mv::sys {
namespace {

using Clock = std::chrono::steady_clock;

// Chunks up to this size are handed over at once; fewer callbacks for large packages.
constexpr DWORD kReceiveBufferSize = 512 * 1024;
constexpr DWORD kMaxRedirects = 10;

struct Handle {
  HINTERNET h = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  void close() {
    if (h) WinHttpCloseHandle(h);
    h = nullptr;
  }
  explicit operator bool() const { return h != nullptr; }
};

// What the common WinHTTP codes mean, for systems whose winhttp.dll carries no message
// table (Wine); Windows' own table is used wherever it has the code.
std::string_view fallback_text(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "The operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "The server name or address could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "A connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "The connection with the server was terminated abnormally";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "The server response could not be parsed";
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return "The redirection failed";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "A security error occurred";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "A certificate chain was processed, but terminated in a root certificate which is "
             "not trusted by the trust provider";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return "The host name in the certificate is invalid or does not match";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "The date in the certificate is invalid or has expired";
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
      return "The certificate is invalid";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return "The certificate has been revoked";
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
      return "The revocation status of the certificate could not be checked";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "The operation was canceled";
    default:
      return {};
  }
}

// WinHTTP's own codes have their texts in winhttp.dll's message table.
std::string winhttp_text(DWORD code) {
  // Wine reports a socket's time-out with the socket's code.
  if (code == WSAETIMEDOUT) code = ERROR_WINHTTP_TIMEOUT;
  HMODULE module = GetModuleHandleW(L"winhttp.dll");
  const bool own = code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST;
  std::string text = win32::system_message(code, own ? module : nullptr);
  if (text.starts_with("Unknown error") && !fallback_text(code).empty()) text = fallback_text(code);
  return text + " (os error " + std::to_string(code) + ")";
}

// Why a TLS handshake was refused, from the flags the secure-failure notice carries.
DWORD secure_failure_code(DWORD flags) {
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return ERROR_WINHTTP_SECURE_INVALID_CA;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID)
    return ERROR_WINHTTP_SECURE_CERT_CN_INVALID;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID)
    return ERROR_WINHTTP_SECURE_CERT_DATE_INVALID;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return ERROR_WINHTTP_SECURE_CERT_REVOKED;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED)
    return ERROR_WINHTTP_SECURE_CERT_REV_FAILED;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT) return ERROR_WINHTTP_SECURE_INVALID_CERT;
  return ERROR_WINHTTP_SECURE_FAILURE;
}

// Trust anchors of their own (HttpClientOptions::ca_file) replace the system's store:
// WinHTTP is told to accept a root it does not know, and every server certificate must
// then chain, without any other fault, to one of these anchors before a request is
// taken as answered. WinHTTP still checks names, dates and usage itself.
struct TrustAnchors {
  HCERTSTORE store = nullptr;
  TrustAnchors() = default;
  TrustAnchors(const TrustAnchors&) = delete;
  TrustAnchors& operator=(const TrustAnchors&) = delete;
  ~TrustAnchors() {
    if (store) CertCloseStore(store, 0);
  }
};

// Reads the PEM certificates of `file` into `anchors`; a file without one is an error.
Result<void> load_trust_anchors(const std::filesystem::path& file, TrustAnchors& anchors) {
  const auto failed = [&](const std::string& why) {
    return fail("cannot use the certificate file " + file.string() + ": " + why);
  };
  std::ifstream in(file, std::ios::binary);
  if (!in) return failed("it cannot be read");
  const std::string text(std::istreambuf_iterator<char>(in), {});
  anchors.store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  if (!anchors.store) return std::unexpected(win32::last_error());
  constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view end = "-----END CERTIFICATE-----";
  int count = 0;
  for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at)) {
    const std::size_t body = at + begin.size();
    const std::size_t stop = text.find(end, body);
    if (stop == std::string::npos) return failed("a certificate is not complete");
    std::string b64;
    for (char c : std::string_view(text).substr(body, stop - body)) {
      if (c != '\r' && c != '\n' && c != ' ' && c != '\t') b64 += c;
    }
    auto der = base64::decode(b64);
    if (!der || der->empty() || der->size() > 64 * 1024)
      return failed("a certificate is not valid");
    if (!CertAddEncodedCertificateToStore(anchors.store, X509_ASN_ENCODING, der->data(),
                                          static_cast<DWORD>(der->size()),
                                          CERT_STORE_ADD_USE_EXISTING, nullptr))
      return failed("a certificate is not valid");
    ++count;
    at = stop + end.size();
  }
  if (count == 0) return failed("it holds no certificate");
  return {};
}

// 0 when `cert` chains to one of `anchors` with no fault other than a root the system does
// not know; otherwise the WinHTTP code that says why.
DWORD check_against_anchors(PCCERT_CONTEXT cert, HCERTSTORE anchors) {
  // The server's own intermediates (in the certificate's store) and the anchors.
  HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
  if (!extra) return ERROR_WINHTTP_SECURE_FAILURE;
  if (cert->hCertStore) CertAddStoreToCollection(extra, cert->hCertStore, 0, 0);
  CertAddStoreToCollection(extra, anchors, 0, 0);
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  const BOOL built =
      CertGetCertificateChain(nullptr, cert, nullptr, extra, &para, 0, nullptr, &chain);
  DWORD code = ERROR_WINHTTP_SECURE_INVALID_CA;
  if (built && chain && chain->cChain > 0 && chain->rgpChain[0]->cElement > 0) {
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    // Names are WinHTTP's to check (or to excuse, when told to).
    const DWORD faults =
        chain->TrustStatus.dwErrorStatus &
        (CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED | CERT_TRUST_IS_REVOKED |
         CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_NOT_VALID_FOR_USAGE |
         CERT_TRUST_IS_CYCLIC | CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_INVALID_BASIC_CONSTRAINTS |
         CERT_TRUST_INVALID_EXTENSION | CERT_TRUST_INVALID_POLICY_CONSTRAINTS);
    PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    PCCERT_CONTEXT known = CertFindCertificateInStore(anchors, X509_ASN_ENCODING, 0,
                                                      CERT_FIND_EXISTING, root, nullptr);
    if (known) CertFreeCertificateContext(known);
    if (faults & (CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED))
      code = ERROR_WINHTTP_SECURE_CERT_DATE_INVALID;
    else if (faults & CERT_TRUST_IS_REVOKED)
      code = ERROR_WINHTTP_SECURE_CERT_REVOKED;
    else if (faults & CERT_TRUST_IS_NOT_VALID_FOR_USAGE)
      code = ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE;
    else if (faults)
      code = ERROR_WINHTTP_SECURE_INVALID_CERT;
    else if (known)
      code = 0;
  }
  if (chain) CertFreeCertificateChain(chain);
  CertCloseStore(extra, 0);
  return code;
}

struct Exchange {
  std::mutex mutex;
  DWORD secure_failure = 0;      // the flags of the last secure-failure notice
  HCERTSTORE anchors = nullptr;  // trust anchors replacing the system store, when given
  DWORD anchor_failure = 0;      // why a server's certificate did not meet them
};

// Before each request goes out on a connection (redirects included): its server's
// certificate against the trust anchors.
void check_server_certificate(HINTERNET request, Exchange& ex) {
  PCCERT_CONTEXT cert = nullptr;
  DWORD size = sizeof cert;
  DWORD code = ERROR_WINHTTP_SECURE_INVALID_CERT;
  if (WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) && cert) {
    code = check_against_anchors(cert, ex.anchors);
    CertFreeCertificateContext(cert);
  }
  if (code) {
    std::lock_guard lock(ex.mutex);
    if (!ex.anchor_failure) ex.anchor_failure = code;
  }
}

// The anchors' verdict on every connection of the exchange, once WinHTTP is done.
DWORD anchor_failure(Exchange& ex) {
  std::lock_guard lock(ex.mutex);
  return ex.anchor_failure;
}

void CALLBACK on_status(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                        DWORD length) {
  if (!context) return;
  auto* ex = reinterpret_cast<Exchange*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_SENDING_REQUEST) {
    if (ex->anchors) check_server_certificate(handle, *ex);
    return;
  }
  if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || !info || length < sizeof(DWORD)) return;
  std::lock_guard lock(ex->mutex);
  ex->secure_failure = *static_cast<DWORD*>(info);
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string host_and_port(const Url& url) {
  std::string out(url.host().value_or(""));
  if (url.port()) out += ":" + std::to_string(*url.port());
  return out;
}

// A host in a comma-separated no_proxy list: "*", an exact name, or a name ending in
// ".entry" (a leading dot of the entry is ignored).
bool bypassed(std::string_view host, std::string_view list) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view entry = list.substr(start, end - start);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    if (entry.starts_with('.')) entry.remove_prefix(1);
    if (entry == "*") return true;
    if (!entry.empty() && (host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                                             host[host.size() - entry.size() - 1] == '.')))
      return true;
    start = end + 1;
  }
  return false;
}

std::optional<std::string> env(const char* lower, const char* upper) {
  if (auto v = environment_variable(lower); v && !v->empty()) return v;
  if (upper)
    if (auto v = environment_variable(upper); v && !v->empty()) return v;
  return std::nullopt;
}

struct ProxyChoice {
  std::optional<Url> proxy;  // a named proxy for this request
  std::wstring bypass;       // the system's bypass list, when the proxy is the system's
};

// The proxy for `url`: the explicit one; else the proxy environment variables; else the
// user's Internet Settings proxy with its bypass list.
ProxyChoice choose_proxy(const std::optional<Url>& explicit_proxy, const Url& url) {
  if (explicit_proxy) return {explicit_proxy, L""};
  const std::string host(url.host().value_or(""));
  const bool https = url.scheme() == "https";
  auto from_env = https ? env("https_proxy", "HTTPS_PROXY") : env("http_proxy", "HTTP_PROXY");
  if (!from_env) from_env = env("all_proxy", "ALL_PROXY");
  if (from_env) {
    if (auto list = env("no_proxy", "NO_PROXY"); list && bypassed(host, *list)) return {};
    std::string text = *from_env;
    if (text.find("://") == std::string::npos) text = "http://" + text;
    if (auto parsed = Url::parse(text)) return {*parsed, L""};
  }
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  ProxyChoice out;
  if (WinHttpGetIEProxyConfigForCurrentUser(&ie)) {
    if (ie.lpszProxy) {
      // "host:port" for every scheme, or "http=host:port;https=host:port".
      std::string proxy_list = win32::narrow(ie.lpszProxy);
      std::string chosen;
      std::size_t start = 0;
      while (start <= proxy_list.size()) {
        std::size_t end = proxy_list.find_first_of("; ", start);
        if (end == std::string::npos) end = proxy_list.size();
        std::string entry = proxy_list.substr(start, end - start);
        const auto eq = entry.find('=');
        if (eq == std::string::npos) {
          if (chosen.empty()) chosen = entry;
        } else if (entry.substr(0, eq) == (https ? "https" : "http")) {
          chosen = entry.substr(eq + 1);
        }
        start = end + 1;
      }
      if (!chosen.empty()) {
        if (chosen.find("://") == std::string::npos) chosen = "http://" + chosen;
        if (auto parsed = Url::parse(chosen)) out.proxy = *parsed;
      }
    }
    if (ie.lpszProxyBypass) out.bypass = ie.lpszProxyBypass;
    if (ie.lpszProxy) GlobalFree(ie.lpszProxy);
    if (ie.lpszProxyBypass) GlobalFree(ie.lpszProxyBypass);
    if (ie.lpszAutoConfigUrl) GlobalFree(ie.lpszAutoConfigUrl);
  }
  return out;
}

std::wstring request_path(const Url& url) {
  std::string path(url.path());
  if (path.empty()) path = "/";
  if (auto q = url.query()) path += "?" + std::string(*q);
  return win32::widen(path);
}

HeaderList parse_raw_headers(const std::wstring& raw) {
  HeaderList out;
  const std::string text = win32::narrow(raw);
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 2;
    if (first) {  // the status line
      first = false;
      continue;
    }
    const auto colon = line.find(':');
    if (line.empty() || colon == std::string_view::npos) continue;
    auto trim = [](std::string_view s) {
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
      return s;
    };
    out.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return out;
}

// Where the request points now, after the redirects WinHTTP followed.
std::optional<Url> current_url(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryOption(request, WINHTTP_OPTION_URL, nullptr, &size);
  if (size == 0) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_URL, text.data(), &size)) return std::nullopt;
  auto parsed = Url::parse(win32::narrow(text.c_str()));
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// For a request that began on https: where a redirect to another scheme pointed, whether
// WinHTTP stopped at it (as told to) or followed it anyway. A redirect from https to plain
// http would let whoever sits on the network choose the answer.
std::optional<std::string> insecure_redirect(HINTERNET request, const ResponseHead& head) {
  const std::optional<Url> current = current_url(request);
  if (current && current->scheme() != "https") return redacted_url(*current);
  if (head.status < 300 || head.status > 399 || !current) return std::nullopt;
  const std::string* location = head.header("Location");
  if (!location || location->empty()) return std::nullopt;
  auto target = Url::parse(*location, &*current);
  if (target && target->scheme() != "https") return redacted_url(*target);
  return std::nullopt;
}

// Closes the request when the whole exchange has outlived its time limit, which ends the
// call that is waiting on it.
class Deadline {
 public:
  Deadline(std::optional<std::chrono::milliseconds> limit, Handle& request) : request_(request) {
    if (!limit) return;
    const auto until = Clock::now() + *limit;
    HINTERNET h = request.h;
    watcher_ = std::thread([this, until, h] {
      std::unique_lock lock(mutex_);
      if (!cv_.wait_until(lock, until, [this] { return done_; })) {
        expired_ = true;
        WinHttpCloseHandle(h);
      }
    });
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  ~Deadline() { finish(); }
  // Stops the watch; true when the time ran out first (the request is closed then).
  bool finish() {
    if (watcher_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        done_ = true;
      }
      cv_.notify_all();
      watcher_.join();
      if (expired_) request_.h = nullptr;
    }
    return expired_;
  }

 private:
  Handle& request_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool expired_ = false;
  std::thread watcher_;
};

}  // namespace

Result<Transfer> HttpClient::get(const Url& url, const HeaderList& headers,
                                 ResponseHandler& handler) {
  const std::string shown = redacted_url(url);
  const auto sending = [&](const std::string& detail) {
    return fail("error sending request for url (" + shown + "): " + detail);
  };
  if (url.scheme() != "http" && url.scheme() != "https")
    return sending("the URL scheme is not http or https");
  const bool https = url.scheme() == "https";
  const ProxyChoice proxy = choose_proxy(options_.proxy, url);
  if (proxy.proxy && proxy.proxy->scheme() != "http")
    return sending("the proxy scheme " + std::string(proxy.proxy->scheme()) + " is not supported");

  std::wstring proxy_name = proxy.proxy ? win32::widen(host_and_port(*proxy.proxy)) : L"";
  if (proxy.proxy && !proxy.proxy->port()) proxy_name += L":80";
  Handle session(WinHttpOpen(
      nullptr, proxy.proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
      proxy.proxy ? proxy_name.c_str() : WINHTTP_NO_PROXY_NAME,
      proxy.proxy && !proxy.bypass.empty() ? proxy.bypass.c_str() : WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return sending(winhttp_text(GetLastError()));

  if (options_.timeout) {
    // Every phase is bounded by the whole limit; the deadline below bounds their sum. A
    // zero limit must still expire, and WinHTTP reads 0 as "no limit".
    const int ms = static_cast<int>(std::clamp<long long>(options_.timeout->count(), 1, INT_MAX));
    WinHttpSetTimeouts(session.h, ms, ms, ms, ms);
  }

  const std::wstring host = win32::widen(url.host().value_or(""));
  const INTERNET_PORT port =
      url.port() ? *url.port() : (https ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
  Handle connection(WinHttpConnect(session.h, host.c_str(), port, 0));
  if (!connection) return sending(winhttp_text(GetLastError()));

  const std::wstring path = request_path(url);
  // The URL is already in its serialized, escaped form.
  Handle request(WinHttpOpenRequest(
      connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
      WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
          (https ? WINHTTP_FLAG_SECURE : 0)));
  if (!request) return sending(winhttp_text(GetLastError()));

  Exchange ex;
  TrustAnchors anchors;
  if (https && options_.ca_file && !options_.accept_invalid_certs) {
    if (auto loaded = load_trust_anchors(*options_.ca_file, anchors); !loaded)
      return sending(loaded.error().message);
    ex.anchors = anchors.store;
  }
  WinHttpSetStatusCallback(
      request.h, on_status,
      WINHTTP_CALLBACK_FLAG_SECURE_FAILURE | (ex.anchors ? WINHTTP_CALLBACK_FLAG_SEND_REQUEST : 0),
      0);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&ex);
  WinHttpSetOption(request.h, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);

  DWORD redirect_policy = https ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                : WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
  WinHttpSetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY, &redirect_policy,
                   sizeof redirect_policy);
  DWORD max_redirects = kMaxRedirects;
  WinHttpSetOption(request.h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &max_redirects,
                   sizeof max_redirects);
  // No cookies kept and no Windows logon offered to any server.
  DWORD no_cookies = WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(request.h, WINHTTP_OPTION_DISABLE_FEATURE, &no_cookies, sizeof no_cookies);
  DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  WinHttpSetOption(request.h, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);

  DWORD security = 0;
  if (options_.accept_invalid_certs)
    security |= SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
  if (options_.accept_invalid_hostnames) security |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
  if (ex.anchors) security |= SECURITY_FLAG_IGNORE_UNKNOWN_CA;  // the anchors decide instead
  if (https && security)
    WinHttpSetOption(request.h, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security);

  if (proxy.proxy && !proxy.proxy->username().empty()) {
    const std::wstring user = win32::widen(percent_decode(proxy.proxy->username()));
    const std::wstring password = win32::widen(percent_decode(proxy.proxy->password()));
    WinHttpSetCredentials(request.h, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                          user.c_str(), password.c_str(), nullptr);
  }

  std::wstring header_block;
  for (const auto& h : headers)
    header_block += win32::widen(h.name) + L": " + win32::widen(h.value) + L"\r\n";
  // Credentials written in the URL go as Basic authorization.
  if ((!url.username().empty() || !url.password().empty()) &&
      !find_header(headers, "Authorization")) {
    const std::string pair = percent_decode(url.username()) + ":" + percent_decode(url.password());
    header_block += L"Authorization: Basic " + win32::widen(base64::encode(pair)) + L"\r\n";
  }
  if (!header_block.empty() &&
      !WinHttpAddRequestHeaders(request.h, header_block.c_str(),
                                static_cast<DWORD>(header_block.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    return sending(winhttp_text(GetLastError()));

  Deadline deadline(options_.timeout, request);
  // A failure caused by the deadline reads as the timeout it is.
  const auto failure_text = [&](DWORD code) {
    if (deadline.finish()) code = ERROR_WINHTTP_TIMEOUT;
    if (code == ERROR_WINHTTP_SECURE_FAILURE) {
      std::lock_guard lock(ex.mutex);
      if (ex.secure_failure) code = secure_failure_code(ex.secure_failure);
    }
    return winhttp_text(code);
  };
  DWORD status = 0;
  DWORD size = sizeof status;
  // A proxy that asks for the credentials the proxy URL carries gets them once.
  for (bool answered_proxy = false;;) {
    if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, 0) ||
        !WinHttpReceiveResponse(request.h, nullptr)) {
      const DWORD code = GetLastError();
      if (const DWORD refused = anchor_failure(ex)) return sending(winhttp_text(refused));
      return sending(failure_text(code));
    }
    if (const DWORD refused = anchor_failure(ex)) return sending(winhttp_text(refused));
    size = sizeof status;
    WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    if (status != HTTP_STATUS_PROXY_AUTH_REQ || answered_proxy || !proxy.proxy ||
        proxy.proxy->username().empty())
      break;
    answered_proxy = true;
    const std::wstring user = win32::widen(percent_decode(proxy.proxy->username()));
    const std::wstring password = win32::widen(percent_decode(proxy.proxy->password()));
    WinHttpSetCredentials(request.h, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                          user.c_str(), password.c_str(), nullptr);
  }

  ResponseHead head;
  head.status = static_cast<int>(status);
  size = 0;
  WinHttpQueryHeaders(request.h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (size > 0) {
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (WinHttpQueryHeaders(request.h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                            raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
      raw.resize(size / sizeof(wchar_t));
      head.headers = parse_raw_headers(raw);
    }
  }
  if (https) {
    if (auto target = insecure_redirect(request.h, head))
      return sending("refused a redirect from https to plain http (" + *target + ")");
  }
  // A body shorter than announced broke off, whatever the transport says.
  std::optional<unsigned long long> announced;
  if (const std::string* length = head.header("Content-Length")) {
    try {
      announced = std::stoull(*length);
    } catch (...) {
    }
  }

  if (!handler.on_head(head)) return Transfer::stopped;
  std::vector<std::uint8_t> buffer(kReceiveBufferSize);
  unsigned long long received = 0;
  for (;;) {
    DWORD n = 0;
    if (!WinHttpReadData(request.h, buffer.data(), kReceiveBufferSize, &n)) {
      const DWORD code = GetLastError();
      return fail("error reading response body: " + failure_text(code));
    }
    if (n == 0) break;
    received += n;
    if (!handler.on_chunk({buffer.data(), n})) return Transfer::stopped;
  }
  if (announced && received < *announced)
    return fail("error reading response body: " + failure_text(ERROR_WINHTTP_CONNECTION_ERROR));
  if (deadline.finish())
    return fail("error reading response body: " + winhttp_text(ERROR_WINHTTP_TIMEOUT));
  return Transfer::complete;
}

}  // namespace mv::sys
