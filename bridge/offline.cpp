/*
 * Serves the game window's offline error page and tracks when to show it and when to retry.
 * offline_kind classifies a load failure, and OfflineRecovery keeps the attempt count, whether the
 * page is showing, and the last known network state. offline_page_url encodes kind, attempt,
 * failing URL and detail as a query on the offline origin. serve_offline_page reads those values
 * back, picks English or Thai texts, and fills the HTML template with escaped values and a delay
 * from retry_delay_seconds. The expected order is failed, then the navigation, then committed, so
 * the next failure counts as a further attempt.
 */
#include "bridge/offline.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "bridge/pages.hpp"
#include "bridge/text.hpp"

namespace mv::bridge {

namespace {

// Shared by offline_origin and is_offline_request, so the page's URL and its matching test agree.
constexpr std::string_view kOfflineHost = "offline";
// Longest detail or address the page shows, in bytes; the engine's texts are far shorter.
constexpr std::size_t kMaxShownText = 1024;
// Three digits at most, matching parse_attempt's length limit.
constexpr int kMaxAttempt = 999;

// Unreachable and any unlisted value both yield "unreachable".
constexpr std::string_view kind_name(OfflineKind kind) {
  switch (kind) {
    case OfflineKind::Offline:
      return "offline";
    case OfflineKind::Insecure:
      return "insecure";
    case OfflineKind::Unreachable:
      break;
  }
  return "unreachable";
}

struct Texts {
  std::string_view lang;
  // Index 0 is offline, 1 is unreachable and 2 is insecure, matching the index k chosen in
  // serve_offline_page.
  std::array<std::string_view, 3> headline, advice;  // by OfflineKind
  std::string_view try_again, waiting, now, details;
};

// Plain words, no codes: what happened and that the game comes back by itself.
constexpr Texts kEnglish{
    "en",
    {"You're offline", "Can't reach the game server", "Secure connection failed"},
    {"Marrowvale Online needs an internet connection. Check your connection; the game comes "
     "back by itself as soon as you are online again.",
     "The game server is not answering right now. It may be busy or down for maintenance; "
     "the game comes back by itself as soon as it answers.",
     "The game server's identity could not be confirmed, so nothing was loaded, to keep your "
     "account safe. A network that intercepts secure connections, or a wrong clock on this "
     "computer, can cause this."},
    "Try again",
    "Trying again in {n} s",
    "Trying again…",
    "Details"};

constexpr Texts kThai{"th",
                      {"ไม่ได้เชื่อมต่ออินเทอร์เน็ต", "ติดต่อเซิร์ฟเวอร์เกมไม่ได้", "การเชื่อมต่อที่ปลอดภัยล้มเหลว"},
                      {"Marrowvale Online ต้องใช้การเชื่อมต่ออินเทอร์เน็ต โปรดตรวจสอบการเชื่อมต่อของคุณ "
                       "เกมจะกลับมาเองทันทีที่คุณออนไลน์อีกครั้ง",
                       "ขณะนี้เซิร์ฟเวอร์เกมไม่ตอบสนอง อาจมีผู้เล่นจำนวนมากหรือกำลังปิดปรับปรุง "
                       "เกมจะกลับมาเองทันทีที่เซิร์ฟเวอร์ตอบกลับ",
                       "ไม่สามารถยืนยันตัวตนของเซิร์ฟเวอร์เกมได้ จึงไม่ได้โหลดสิ่งใดเพื่อความปลอดภัยของบัญชีของคุณ "
                       "สาเหตุอาจมาจากเครือข่ายที่ดักการเชื่อมต่อที่ปลอดภัย หรือนาฬิกาของเครื่องนี้ไม่ถูกต้อง"},
                      "ลองอีกครั้ง",
                      "จะลองใหม่ใน {n} วินาที",
                      "กำลังลองใหม่…",
                      "รายละเอียด"};

// All five HTML-special characters are replaced, so a value cannot close a tag or a quoted
// attribute.
std::string html_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Unreserved characters are kept and every other byte is percent-encoded: "a b/é" becomes
// "a%20b%2F%C3%A9".
std::string query_escape(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// At most kMaxShownText bytes, cut at a character boundary, marked when cut.
std::string bounded(std::string text) {
  // A byte at n of the form 10xxxxxx is mid-character, so n steps back to the lead byte, which is
  // then dropped. For a 3-byte character starting at byte 1023, the text is cut to 1023 bytes and
  // "…" is appended.
  if (text.size() <= kMaxShownText) return text;
  std::size_t n = kMaxShownText;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text + "…";
}

// The fragment is dropped first. Names are percent-decoded, the first occurrence of a name wins,
// values are bounded, and a name without "=" gets an empty value.
std::map<std::string, std::string, std::less<>> query_values(std::string_view url) {
  std::map<std::string, std::string, std::less<>> values;
  url = url.substr(0, url.find('#'));
  const auto q = url.find('?');
  if (q == std::string_view::npos) return values;
  std::string_view rest = url.substr(q + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const auto eq = pair.find('=');
    std::string name = percent_decode_lossy(pair.substr(0, eq));
    if (values.contains(name)) continue;  // the first one counts
    values.emplace(std::move(name), eq == std::string_view::npos
                                        ? std::string()
                                        : bounded(percent_decode_lossy(pair.substr(eq + 1))));
  }
  return values;
}

int parse_attempt(std::string_view text) {
  // An empty value, more than three characters, or any non-digit gives 1. Then "0" clamps to 1,
  // and "42" stays 42.
  if (text.empty() || text.size() > 3) return 1;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 1;
    n = n * 10 + (c - '0');
  }
  return std::clamp(n, 1, kMaxAttempt);
}

// Fills "{{NAME}}" placeholders in one pass, so a value that itself reads "{{...}}" stays
// text.
std::string fill(std::string_view page, const std::map<std::string_view, std::string>& values) {
  // An unknown placeholder is copied unchanged, and an unclosed "{{" stops the scan and is copied
  // with the rest of the page.
  std::string out;
  out.reserve(page.size() + 2048);
  std::size_t at = 0;
  for (;;) {
    const auto open = page.find("{{", at);
    const auto close = open == std::string_view::npos ? open : page.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    out.append(page.substr(at, open - at));
    const auto it = values.find(page.substr(open + 2, close - open - 2));
    if (it != values.end())
      out += it->second;
    else
      out.append(page.substr(open, close + 2 - open));
    at = close + 2;
  }
  out.append(page.substr(at));
  return out;
}

// A bare 404 answers any offline-host path other than "/".
platform::SchemeResponse not_found() {
  platform::SchemeResponse r;
  r.status = 404;
  r.headers.set("Content-Type", "text/plain");
  const std::string_view text = "not found";
  r.body.assign(text.begin(), text.end());
  return r;
}

}  // namespace

std::optional<OfflineKind> offline_kind(const platform::LoadFailure& failure) {
  using E = platform::LoadError;
  // A cancelled load gets no page. Disconnected always means offline, and any other error is
  // offline or unreachable depending on the network flag.
  switch (failure.error) {
    case E::Cancelled:
      return std::nullopt;
    case E::Insecure:
      return OfflineKind::Insecure;
    case E::Disconnected:
      return OfflineKind::Offline;
    default:
      return failure.network_available ? OfflineKind::Unreachable : OfflineKind::Offline;
  }
}

int retry_delay_seconds(int attempt) {
  // Attempts 1 to 4 wait 2, 4, 8 and 15 seconds, and later attempts wait kMaxRetryDelaySeconds;
  // values below 1 are treated as 1.
  static constexpr int schedule[] = {2, 4, 8, 15};
  if (attempt < 1) attempt = 1;
  if (attempt <= static_cast<int>(std::size(schedule))) return schedule[attempt - 1];
  return kMaxRetryDelaySeconds;
}

std::string offline_origin(std::string_view os_name, bool use_https_scheme) {
  if (os_name == "windows")
    return std::string(use_https_scheme ? "https" : "http") + "://kestrin." +
           std::string(kOfflineHost);
  return "kestrin://" + std::string(kOfflineHost);
}

bool is_offline_request(std::string_view request_url) {
  auto url = Url::parse(request_url);
  // True only for the "kestrin" scheme with the offline host.
  return url && url->scheme() == "kestrin" && url->host() == kOfflineHost;
}

std::string offline_page_url(std::string_view origin, OfflineKind kind, int attempt,
                             const platform::LoadFailure& failure) {
  return std::string(origin) + "/?kind=" + std::string(kind_name(kind)) +
         "&attempt=" + std::to_string(std::clamp(attempt, 1, kMaxAttempt)) +
         "&url=" + query_escape(bounded(failure.url)) +
         "&detail=" + query_escape(bounded(failure.message));
}

platform::SchemeResponse serve_offline_page(const platform::SchemeRequest& request,
                                            std::string_view game_url, std::string_view language) {
  auto url = Url::parse(request.url);
  if (!url || url->path() != "/") return not_found();
  auto values = query_values(request.url);
  const auto get = [&](std::string_view name) -> std::string {
    auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  };
  const std::string kind = get("kind");
  // An unknown or missing kind falls back to index 1, unreachable.
  const std::size_t k = kind == "offline" ? 0 : kind == "insecure" ? 2 : 1;
  // Any language starting with "th" gets the Thai texts; all others get English.
  const Texts& t = language.starts_with("th") ? kThai : kEnglish;
  const int attempt = parse_attempt(get("attempt"));

  const std::string page =
      fill(pages::offline, {
                               {"LANG", std::string(t.lang)},
                               {"HEADLINE", html_escape(t.headline[k])},
                               {"ADVICE", html_escape(t.advice[k])},
                               {"GAME_URL", html_escape(game_url)},
                               {"TRY_AGAIN", html_escape(t.try_again)},
                               {"DELAY", std::to_string(retry_delay_seconds(attempt))},
                               {"WAITING", html_escape(t.waiting)},
                               {"NOW", html_escape(t.now)},
                               {"DETAILS", html_escape(t.details)},
                               {"DETAIL", html_escape(get("detail"))},
                               {"URL", html_escape(get("url"))},
                           });
  platform::SchemeResponse r;
  r.status = 200;
  r.headers.set("Content-Type", "text/html");
  // Nothing but the page itself: no fetches, frames, images or scripts from elsewhere.
  r.headers.set("Content-Security-Policy",
                "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
                "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  // no-store makes each retry fetch a freshly built page rather than a cached one.
  r.headers.set("Cache-Control", "no-store");
  r.body.assign(page.begin(), page.end());
  return r;
}

OfflineRecovery::OfflineRecovery(const Url& game_url, std::string page_origin)
    : game_(game_url), origin_(std::move(page_origin)) {}

// Only failures that classify, and whose URL has the game's origin, produce a page. The attempt
// count grows only while the page is showing: the game fails (1), the page commits, the next
// failure gives 2, capped at 999.
std::optional<std::string> OfflineRecovery::failed(const platform::LoadFailure& failure) {
  const auto kind = offline_kind(failure);
  if (!kind) return std::nullopt;
  // Only the game itself: a navigation elsewhere keeps the engine's own handling.
  const auto url = Url::parse(failure.url);
  if (!url || !url->same_origin(game_)) return std::nullopt;
  // Remembered so that network_changed can tell when the network returns.
  network_ = failure.network_available;
  attempts_ = showing_ ? std::min(attempts_ + 1, kMaxAttempt) : 1;
  return offline_page_url(origin_, *kind, attempts_, failure);
}

void OfflineRecovery::committed(std::string_view url) {
  const auto page = Url::parse(url);
  const auto origin = Url::parse(origin_);
  // The page counts as showing when the committed URL's scheme and host match the offline origin.
  // Any other commit resets the attempts to 0, so the next failure starts again at 1.
  showing_ = page && origin && page->scheme() == origin->scheme() && page->host() == origin->host();
  if (!showing_) attempts_ = 0;
}

std::optional<std::string> OfflineRecovery::network_changed(bool available) {
  // Only a change from unavailable to available triggers a reload, and only while the page is
  // showing; a repeated true does nothing.
  const bool back = available && !network_;
  network_ = available;
  if (back && showing_) return game_.href();
  return std::nullopt;
}

}  // namespace mv::bridge
