// The "webview" group: the web views and their geometry.
#include "app/app.hpp"
#include "app/args.hpp"
#include "bridge/builtins.hpp"

namespace mv::bridge {

namespace {

using nlohmann::json;

class WebviewGroup final : public app::Plugin {
 public:
  explicit WebviewGroup(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::string_view name() const override { return "webview"; }

  bool handle(app::Invocation& inv) override {
    const std::string& c = inv.command;
    if (!listed(kWebviewCommands, c)) return false;
    // Lists every web view with its label and window label, null for a web view with no window.
    if (c == "get_all_webviews") {
      json all = json::array();
      for (const auto& wv : inv.app.web_views()) {
        auto window = wv->window();
        all.push_back({{"label", wv->label()},
                       {"windowLabel", window ? json(window->label()) : json(nullptr)}});
      }
      inv.respond(app::BridgeResult::ok(all));
    } else if (c == "webview_position" || c == "webview_size" || c == "internal_toggle_devtools") {
      answer(inv, run(inv));
    } else if (c == "create_webview_window") {
      inv.respond(app::BridgeResult::err_message(
          "webview create_webview_window is not supported by this shell"));
    } else {
      return false;
    }
    return true;
  }

 private:
  Result<json> run(app::Invocation& inv) {
    auto label = app::args::optional<std::string>(inv, "label");
    if (!label) return std::unexpected(label.error());
    // Without "label" the calling web view is used; an unknown label gives "webview not found".
    auto wv = label->has_value() ? inv.app.web_view(**label) : inv.webview;
    if (!wv) return fail("webview not found");
    if (inv.command == "webview_position") {
      auto p = wv->position();
      if (!p) return std::unexpected(p.error());
      return json{{"x", p->x}, {"y", p->y}};
    }
    if (inv.command == "webview_size") {
      auto s = wv->size();
      if (!s) return std::unexpected(s.error());
      return json{{"width", s->width}, {"height", s->height}};
    }
    // Developer tools exist only where the window definition turns them on.
    const auto* definition = inv.app.settings().find_window(wv->label());
    // When the window definition does not turn developer tools on, the toggle does nothing and
    // answers null.
    if (!definition || !definition->devtools.value_or(false)) return json(nullptr);
    bool open;
    {
      // The set in Core records which web views this group has opened tools for, under its mutex.
      // Each toggle flips the entry, so the first call opens the tools and the next closes them.
      std::lock_guard lock(core_->devtools_mutex);
      open = !core_->devtools_open.contains(wv->label());
      if (open)
        core_->devtools_open.insert(wv->label());
      else
        core_->devtools_open.erase(wv->label());
    }
    auto r = wv->set_devtools_open(open);
    if (!r) return std::unexpected(r.error());
    return json(nullptr);
  }

  std::shared_ptr<Core> core_;
};

}  // namespace

std::unique_ptr<app::Plugin> make_webview_group(std::shared_ptr<Core> core) {
  return std::make_unique<WebviewGroup>(std::move(core));
}

}  // namespace mv::bridge
