#pragma once
// A web view inside a window, and the contracts through which the page reaches the
// shell: custom schemes, the message route and new-window requests.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/one_shot.hpp"
#include "base/url.hpp"
#include "platform/geometry.hpp"

namespace mv::platform {

class Window;

using Bytes = std::vector<std::uint8_t>;

// HTTP header list in arrival order. Names compare case-insensitively in find().
struct Headers {
  std::vector<std::pair<std::string, std::string>> entries;

  const std::string* find(std::string_view name) const;
  void set(std::string name, std::string value);  // replaces every entry of that name
  void add(std::string name, std::string value) {
    entries.emplace_back(std::move(name), std::move(value));
  }
};

struct SchemeRequest {
  std::string method;
  std::string url;  // as the handler sees it: "<scheme>://localhost/<path>"
  Headers headers;
  Bytes body;
};

struct SchemeResponse {
  int status = 200;
  Headers headers;
  Bytes body;
};

// One-shot: the first call answers the request, later calls are ignored. Copies share
// the same state. Dropping every copy unanswered leaves the request unanswered until
// the web view goes away. Callable from any thread.
using SchemeResponder = OneShot<SchemeResponse>;

using SchemeHandler = std::function<void(const std::string& webview_label, SchemeRequest request,
                                         SchemeResponder respond)>;

// The message route: label of the receiving web view, URL of the document that sent
// the message (never the top page's URL when an iframe sent it), and the text.
using MessageHandler = std::function<void(const std::string& webview_label,
                                          const std::string& source_url, const std::string& text)>;

enum class NewWindowDecision { Allow, Deny };
struct NewWindowFeatures {
  std::optional<int> x, y, width, height;
};
using NewWindowHandler = std::function<NewWindowDecision(const Url& url, const NewWindowFeatures&)>;

// Why a top-level navigation ended before any document of it arrived. Backends map their
// engine's errors onto these; what the shell does about each is decided in portable code.
enum class LoadError {
  Cancelled,          // stopped on purpose: a newer navigation, a policy, a download
  NameNotResolved,    // the host name did not resolve
  ConnectionRefused,  // nobody listens, or the host or network is unreachable
  ConnectionLost,     // reset, closed or aborted before an answer
  TimedOut,
  Disconnected,  // the system has no network
  Insecure,      // the TLS handshake or the server's certificate failed its checks
  Other,
};

struct LoadFailure {
  LoadError error = LoadError::Other;
  std::string url;                // the URL whose loading failed
  std::string message;            // the engine's own text; may contain the URL
  bool network_available = true;  // the system's view when the failure was reported
};

struct WebViewConfig {
  std::string label;
  std::string start_url;  // absolute URL to load first
  std::filesystem::path data_dir;
  std::string browser_args;
  std::string language;
  std::vector<std::string> scripts;              // run at document start in every frame, in order
  std::map<std::string, SchemeHandler> schemes;  // by scheme name ("ipc", "kestrin")
  // Where schemes are reached through a host of their own ("https://ipc.localhost/"):
  // under "https" when true, else "http".
  bool local_schemes_https = true;
  MessageHandler on_message;
  NewWindowHandler new_window;
  // Top-level navigations only (never frames, sub-resources or pop-ups), on the UI thread.
  // A failure before any document arrived: return true when the shell shows a page of its
  // own instead, false to leave it to the engine.
  std::function<bool(const LoadFailure&)> on_load_failed;
  // A document arrived for `url` (it replaces the one shown).
  std::function<void(const std::string& url)> on_load_committed;
  // The system reports the network as available (true) or not; UI thread.
  std::function<void(bool available)> on_network_changed;
  bool devtools = false;
  bool zoom_hotkeys = false;
  bool context_menu = true;
  bool javascript = true;
  bool autoplay_without_gesture = false;
  std::optional<std::string> user_agent;
  std::optional<std::string> background_color;
  bool incognito = false;
};

class Backend;
class NativeWebView;

// Every method may be called from any thread; like Window's, calls are carried over to
// the UI thread and wait there.
class WebView final {
 public:
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  const std::string& label() const { return label_; }
  std::shared_ptr<Window> window() const { return window_; }
  // Runs `script` in the current top-level document without waiting. Any thread;
  // scripts run in the order they were asked for; silently dropped when the web view
  // is gone.
  void evaluate_script(std::string script);
  Result<std::string> url() const;
  Result<void> navigate(const std::string& url);
  Result<PhysicalPosition> position() const;
  Result<PhysicalSize> size() const;
  Result<void> set_devtools_open(bool open);

 private:
  friend class Backend;
  WebView(Backend& backend, std::string label, std::shared_ptr<Window> window,
          std::shared_ptr<NativeWebView> native);

  // Runs `method` of the native web view on the UI thread; fails once the view is gone.
  // Defined in platform/backend_inl.hpp.
  template <class Method, class... Args>
  auto call(Method method, Args&&... args) const;

  Backend& backend_;
  std::string label_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<NativeWebView> native_;
};

}  // namespace mv::platform