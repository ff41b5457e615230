#include "platform/backend.hpp"

namespace mv::platform {

Result<std::shared_ptr<Window>> Backend::create_window(const WindowDefinition& definition,
                                                       const std::optional<Icon>& default_icon,
                                                       WindowEventSink events) {
  return run_on_ui(*this, [&]() -> Result<std::shared_ptr<Window>> {
    auto native = create_native_window(definition, default_icon, std::move(events));
    if (!native) return std::unexpected(native.error());
    return std::shared_ptr<Window>(new Window(*this, definition.label, std::move(*native)));
  });
}

Result<std::shared_ptr<WebView>> Backend::create_web_view(const std::shared_ptr<Window>& window,
                                                          WebViewConfig config) {
  if (!window || &window->backend_ != this)
    return fail("the window does not belong to this backend");
  // The window's own hop: on the UI thread, and refused once the window is gone.
  return window->call([&](NativeWindow&) -> Result<std::shared_ptr<WebView>> {
    std::string label = config.label;
    auto native = create_native_web_view(window->native_, std::move(config));
    if (!native) return std::unexpected(native.error());
    return std::shared_ptr<WebView>(
        new WebView(*this, std::move(label), window, std::move(*native)));
  });
}

std::vector<MonitorInfo> Backend::monitors() const {
  // Posting to the UI thread leaves the backend as it was; only the signature is not const.
  return run_on_ui(const_cast<Backend&>(*this), [this] { return native_monitors(); });
}

}  // namespace mv::platform