#pragma once
// When the game cannot be reached: which failures of the main window's top-level
// navigation get the shell's error page, what it says, and when the game is tried again.
// Backends only report failures, committed documents and network changes
// (platform/webview.hpp); every decision is made here, the same on every platform.
#include <optional>
#include <string>
#include <string_view>

#include "base/url.hpp"
#include "platform/webview.hpp"

namespace mv::bridge {

// What the player is told.
enum class OfflineKind { Offline, Unreachable, Insecure };

// The page a failure gets; nullopt for a navigation stopped on purpose, which is no
// network failure and is left to the engine.
std::optional<OfflineKind> offline_kind(const platform::LoadFailure& failure);

// Seconds before the automatic retry that follows the `attempt`-th failure in a row
// (1-based): 2, 4, 8, 15, then 30 for good.
int retry_delay_seconds(int attempt);
inline constexpr int kMaxRetryDelaySeconds = 30;

// Where the error page lives: the shell's own "kestrin" scheme on the host "offline"
// ("kestrin://offline", on Windows "https://kestrin.offline"). The permission check counts
// only the "localhost" host as local, so the page gets exactly what a remote page gets.
std::string offline_origin(std::string_view os_name, bool use_https_scheme);

// True when a "kestrin" scheme request (as its handler sees it) is for the error page.
bool is_offline_request(std::string_view request_url);

// The error page's address for `failure`, the `attempt`-th in a row.
std::string offline_page_url(std::string_view origin, OfflineKind kind, int attempt,
                             const platform::LoadFailure& failure);

// Answers a request for the error page. Only its query says what happened: each value is
// bounded and HTML-escaped, an unknown kind reads as "unreachable". "Try again" and the
// countdown lead to `game_url` alone; `language` picks the texts ("th..." Thai, else
// English).
platform::SchemeResponse serve_offline_page(const platform::SchemeRequest& request,
                                            std::string_view game_url, std::string_view language);

// Recovery of one web view. UI thread only.
class OfflineRecovery {
 public:
  // `game_url`: the page the web view starts at; failures of top-level navigations on
  // its origin get the error page at `page_origin`.
  OfflineRecovery(const Url& game_url, std::string page_origin);

  // A top-level navigation failed before its document arrived: the error page to show,
  // or nullopt to leave the failure to the engine.
  std::optional<std::string> failed(const platform::LoadFailure& failure);
  // A document arrived for `url`.
  void committed(std::string_view url);
  // The system's network state changed: the game's address to load at once when the
  // network is back while the error page is shown.
  std::optional<std::string> network_changed(bool available);

  int attempts() const { return attempts_; }

 private:
  Url game_;
  std::string origin_;
  int attempts_ = 0;      // failures in a row
  bool showing_ = false;  // the error page is the current document
  bool network_ = true;   // as last reported
};

}  // namespace mv::bridge
