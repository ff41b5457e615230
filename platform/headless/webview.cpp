/*
 * Implements the test web view: evaluate_script records scripts under mutex_ and wakes waiters
 * through cv_, scheme requests are routed to the handlers in the config and answered through a
 * promise, and messages and new-window questions go straight to the config's callbacks.
 * request_sync and wait_for_scripts keep running the backend's posted tasks while they wait, and
 * scripts and clear_scripts do so once through catch_up. mark_destroyed, called when the window is
 * destroyed, makes later scripts be dropped.
 */
#include "platform/headless/webview.hpp"

#include <chrono>

#include "platform/headless/backend.hpp"
#include "platform/headless/window.hpp"

namespace mv::platform::headless {

HeadlessWebView::HeadlessWebView(HeadlessBackend& backend, std::shared_ptr<HeadlessWindow> window,
                                 WebViewConfig config)
    : backend_(backend),
      window_(std::move(window)),
      config_(std::move(config)),
      url_(config_.start_url) {}

bool HeadlessWebView::destroyed() const {
  std::lock_guard lock(mutex_);
  return destroyed_;
}

void HeadlessWebView::evaluate_script(const std::string& script) {
  {
    std::lock_guard lock(mutex_);
    // After mark_destroyed the script is dropped, so scripts() never shows it.
    if (destroyed_) return;
    scripts_.push_back(script);
  }
  // Notified after the lock is released, so a woken wait_for_scripts can take mutex_ at once.
  cv_.notify_all();
}

Result<std::string> HeadlessWebView::url() const {
  std::lock_guard lock(mutex_);
  return url_;
}

Result<void> HeadlessWebView::navigate(const std::string& url) {
  std::lock_guard lock(mutex_);
  url_ = url;
  return {};
}

Result<PhysicalSize> HeadlessWebView::size() const { return window_->inner_size(); }

std::future<SchemeResponse> HeadlessWebView::request(const std::string& scheme, SchemeRequest req) {
  // Shared so the promise outlives this call when the handler keeps the responder and answers
  // later, possibly from another thread.
  auto promise = std::make_shared<std::promise<SchemeResponse>>();
  auto future = promise->get_future();
  auto it = config_.schemes.find(scheme);
  if (it == config_.schemes.end()) {
    // An unknown scheme is answered at once with status 404 and the handler is never called.
    promise->set_value(SchemeResponse{404, {}, {}});
    return future;
  }
  it->second(config_.label, std::move(req),
             SchemeResponder([promise](SchemeResponse r) { promise->set_value(std::move(r)); }));
  return future;
}

SchemeResponse HeadlessWebView::request_sync(const std::string& scheme, SchemeRequest req) {
  auto f = request(scheme, std::move(req));
  // Polls every millisecond and runs posted tasks between polls, so a handler that answers from a
  // task posted to the UI thread can still complete while this thread waits.
  while (f.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    backend_.run_pending();
  return f.get();
}

void HeadlessWebView::post_message(const std::string& source_url, const std::string& text) {
  if (config_.on_message) config_.on_message(config_.label, source_url, text);
}

std::optional<NewWindowDecision> HeadlessWebView::request_new_window(const std::string& url) {
  auto parsed = Url::parse(url);
  if (!parsed) return std::nullopt;  // never reaches the handler: denied
  // With no new-window handler every parsed URL is allowed.
  if (!config_.new_window) return NewWindowDecision::Allow;
  return config_.new_window(*parsed, NewWindowFeatures{});
}

void HeadlessWebView::catch_up() const {
  if (backend_.on_ui_thread() && !backend_.running()) backend_.run_pending();
}

std::vector<std::string> HeadlessWebView::scripts() const {
  catch_up();
  std::lock_guard lock(mutex_);
  return scripts_;
}

void HeadlessWebView::clear_scripts() {
  catch_up();
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

bool HeadlessWebView::wait_for_scripts(std::size_t n, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Tasks run before the count is checked, and the lock is dropped at the end of each pass so
    // that evaluate_script can record. The 2 ms wait bounds the sleep even without a notify; the
    // count is tested before the deadline, so reaching n always wins.
    backend_.run_pending();
    std::unique_lock lock(mutex_);
    if (scripts_.size() >= n) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    cv_.wait_for(lock, std::chrono::milliseconds(2));
  }
}

void HeadlessWebView::mark_destroyed() {
  std::lock_guard lock(mutex_);
  destroyed_ = true;
}

}  // namespace mv::platform::headless
