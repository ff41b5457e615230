#pragma once
// A web view of the test backend: scheme requests and messages are fed in by the test,
// evaluated scripts are recorded.
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/native.hpp"
#include "platform/webview.hpp"

namespace mv::platform::headless {

class HeadlessBackend;
class HeadlessWindow;

class HeadlessWebView : public NativeWebView {
 public:
  HeadlessWebView(HeadlessBackend& backend, std::shared_ptr<HeadlessWindow> window,
                  WebViewConfig config);

  bool destroyed() const override;
  void evaluate_script(const std::string& script) override;
  Result<std::string> url() const override;
  Result<void> navigate(const std::string& url) override;
  Result<PhysicalPosition> position() const override { return PhysicalPosition{0, 0}; }
  Result<PhysicalSize> size() const override;
  Result<void> set_devtools_open(bool) override { return {}; }

  // ---- test controls ----
  const std::string& label() const { return config_.label; }
  const WebViewConfig& config() const { return config_; }
  // Sends a request to the scheme handler registered under `scheme` and returns the
  // answer once the handler responds (possibly from another thread).
  std::future<SchemeResponse> request(const std::string& scheme, SchemeRequest request);
  // Convenience: waits for the answer, running posted UI tasks meanwhile.
  SchemeResponse request_sync(const std::string& scheme, SchemeRequest request);
  // Delivers a text through the message route from a document at `source_url`.
  void post_message(const std::string& source_url, const std::string& text);
  // Asks the new-window handler about `url`; nullopt when it does not parse.
  std::optional<NewWindowDecision> request_new_window(const std::string& url);
  // Scripts are evaluated on the UI thread. Called there with no loop running, these two
  // first run the tasks posted so far, so they see every script asked for until now.
  std::vector<std::string> scripts() const;  // evaluated so far
  void clear_scripts();
  // Waits (running posted UI tasks) until at least `n` scripts were evaluated.
  bool wait_for_scripts(std::size_t n, int timeout_ms = 5000);
  void mark_destroyed();

 private:
  void catch_up() const;

  HeadlessBackend& backend_;
  std::shared_ptr<HeadlessWindow> window_;
  WebViewConfig config_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::string url_;
  std::vector<std::string> scripts_;
  bool destroyed_ = false;
};

}  // namespace mv::platform::headless