#include "platform/webview.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <type_traits>

#include "platform/backend.hpp"

namespace mv::platform {

namespace {
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

const std::string* Headers::find(std::string_view name) const {
  for (const auto& [k, v] : entries)
    if (iequals(k, name)) return &v;
  return nullptr;
}

void Headers::set(std::string name, std::string value) {
  std::erase_if(entries, [&](const auto& e) { return iequals(e.first, name); });
  entries.emplace_back(std::move(name), std::move(value));
}

WebView::WebView(Backend& backend, std::string label, std::shared_ptr<Window> window,
                 std::shared_ptr<NativeWebView> native)
    : backend_(backend),
      label_(std::move(label)),
      window_(std::move(window)),
      native_(std::move(native)) {}

WebView::~WebView() {
  // Like a window's, the engine's view is released on the UI thread only.
  if (!native_ || backend_.on_ui_thread()) return;
  std::function<void()> release = [native = std::move(native_)]() mutable { native.reset(); };
  backend_.post_if_running(release);  // else released here: no loop runs, nothing else touches it
}

void WebView::evaluate_script(std::string script) {
  // Always posted, even on the UI thread, so scripts run in the order they were asked for.
  backend_.post([weak = std::weak_ptr<NativeWebView>(native_), script = std::move(script)] {
    auto native = weak.lock();
    if (native && !native->destroyed()) native->evaluate_script(script);
  });
}

Result<std::string> WebView::url() const { return call(&NativeWebView::url); }
Result<void> WebView::navigate(const std::string& url) {
  return call(&NativeWebView::navigate, url);
}
Result<PhysicalPosition> WebView::position() const { return call(&NativeWebView::position); }
Result<PhysicalSize> WebView::size() const { return call(&NativeWebView::size); }
Result<void> WebView::set_devtools_open(bool open) {
  return call(&NativeWebView::set_devtools_open, open);
}

}  // namespace mv::platform