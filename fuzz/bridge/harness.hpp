#pragma once
// The shell the bridge targets drive: the real bridge installed on the headless backend,
// one window "main" whose page is the shell's own origin, and a plugin "fuzz" that reads
// its arguments the way plugins do. Every command a page of the shipped shell may call is
// granted, so an input reaches each group's argument decoding, not only the refusal.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/args.hpp"
#include "bridge/channel.hpp"
#include "bridge/core.hpp"
#include "bridge/install.hpp"
#include "bridge/permissions.hpp"
#include "bridge/scripts.hpp"
#include "platform/headless/headless.hpp"

namespace mv::fuzz {

inline constexpr std::string_view kKey = "fuzzkey0123456789abc";
inline constexpr std::string_view kLocal = "kestrin://localhost";

// Reads each argument of its call in every shape a plugin asks for; "channel" also
// sends over the channel the page names.
class ArgsPlugin final : public app::Plugin {
 public:
  std::string_view name() const override { return "fuzz"; }
  bool handle(app::Invocation& inv) override {
    namespace args = app::args;
    if (inv.command == "channel") {
      auto ch = bridge::channel_arg(inv, "onEvent");
      if (!ch) {
        inv.respond(app::BridgeResult::err_message(ch.error().message));
        return true;
      }
      (*ch)->send_json({{"progress", 1}});
      (*ch)->send(platform::Bytes(2000, 7));  // past the inline limit: through the store
      inv.respond(app::BridgeResult::ok(nullptr));
      return true;
    }
    if (inv.command != "read") return false;
    nlohmann::json out = nlohmann::json::object();
    auto note = [&](const char* key, const auto& r) {
      if (r)
        out[key] = "ok";
      else
        out[key] = r.error().message;
    };
    note("b", args::optional<bool>(inv, "b"));
    note("i32", args::optional<std::int32_t>(inv, "i32"));
    note("u32", args::optional<std::uint32_t>(inv, "u32"));
    note("i64", args::optional<std::int64_t>(inv, "i64"));
    note("u64", args::optional<std::uint64_t>(inv, "u64"));
    note("f", args::optional<double>(inv, "f"));
    note("s", args::required<std::string>(inv, "s"));
    note("j", args::optional<nlohmann::json>(inv, "j"));
    note("list", args::optional<std::vector<std::string>>(inv, "list"));
    note("map", args::optional<std::map<std::string, std::string>>(inv, "map"));
    inv.respond(app::BridgeResult::ok(out));
    return true;
  }
};

inline bridge::PagePermissionTable fuzz_table() {
  bridge::PagePermissionTable t = bridge::shipped_permission_table();
  auto grant = [&](std::string key) {
    t.allowed[key] = {bridge::PermissionGrant{true, "", {"main"}, {}, std::nullopt}};
  };
  for (const char* c : {"read", "channel"}) grant(std::string("plugin:fuzz|") + c);
  for (const char* c : {"listen", "unlisten", "emit", "emit_to"})
    grant(std::string("plugin:event|") + c);
  for (const char* c : {"name", "version", "identifier", "kestrin_version", "bundle_type",
                        "supports_multiple_windows", "register_listener", "remove_listener"})
    grant(std::string("plugin:app|") + c);
  for (const char* c : {"activity_name",
                        "available_monitors",
                        "current_monitor",
                        "cursor_position",
                        "destroy",
                        "get_all_windows",
                        "inner_position",
                        "inner_size",
                        "internal_toggle_maximize",
                        "is_always_on_top",
                        "is_closable",
                        "is_decorated",
                        "is_enabled",
                        "is_focused",
                        "is_fullscreen",
                        "is_maximizable",
                        "is_maximized",
                        "is_minimizable",
                        "is_minimized",
                        "is_resizable",
                        "is_visible",
                        "monitor_from_point",
                        "outer_position",
                        "outer_size",
                        "primary_monitor",
                        "scale_factor",
                        "scene_identifier",
                        "set_fullscreen",
                        "set_title",
                        "start_dragging",
                        "theme",
                        "title"})
    grant(std::string("plugin:window|") + c);
  for (const char* c : {"get_all_webviews", "webview_position", "webview_size",
                        "internal_toggle_devtools", "create_webview_window"})
    grant(std::string("plugin:webview|") + c);
  grant("plugin:resources|close");
  for (const char* g : {"image", "menu", "path", "tray"})
    grant(std::string("plugin:") + g + "|new");
  return t;
}

// One shell for the whole run; rebuilt when an input destroyed its web view.
class Shell {
 public:
  static Shell& get() {
    static Shell shell;
    if (!shell.view_ || shell.view_->destroyed() || !shell.app_->web_view("main")) shell.build();
    return shell;
  }

  app::ShellApp& app() { return *app_; }
  platform::headless::HeadlessBackend& backend() { return *backend_; }
  platform::headless::HeadlessWebView& view() { return *view_; }
  std::shared_ptr<platform::WebView> web_view() { return app_->web_view("main"); }

  // Sends `request` through the "ipc" scheme and waits for the answer; nullopt when the
  // handler dropped it without one (a wrong invoke key).
  std::optional<platform::SchemeResponse> request(platform::SchemeRequest request) {
    auto f = view_->request("ipc", std::move(request));
    while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      backend_->run_pending();
    try {
      return f.get();
    } catch (const std::future_error&) {
      return std::nullopt;
    }
  }

  // Runs what the input left for the UI thread and forgets the scripts it evaluated.
  void settle() {
    backend_->run_pending();
    view_->clear_scripts();
  }

 private:
  Shell() {
    char tmpl[] = "/tmp/mv-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    data_home_ = tmpl;
    ::setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
    table_ = fuzz_table();
    settings_.product_name = "Marrowvale Online";
    settings_.version = "0.1.0";
    settings_.identifier = "com.marrowvalegame.desktop";
    settings_.frontend_dist = "../shell-dist";
    platform::WindowDefinition d;
    d.label = "main";
    d.url = "kestrin://localhost/index.html";
    d.use_https_scheme = true;
    settings_.windows = {d};
    settings_.permissions = &table_;
  }
  ~Shell() {
    view_.reset();
    app_.reset();
    std::error_code ec;
    std::filesystem::remove_all(data_home_, ec);
  }

  void build() {
    view_.reset();
    app_.reset();
    app::AppBuilder builder{std::string(kKey), bridge::init_script(kKey, "linux")};
    bridge::install(builder);
    builder.plugin(std::make_unique<ArgsPlugin>());
    auto backend = std::make_unique<platform::headless::HeadlessBackend>();
    backend_ = backend.get();
    auto app = builder.build(settings_, std::move(backend));
    if (!app) std::abort();
    app_ = std::move(*app);
    auto def = settings_.find_window("main");
    if (!def || !app_->create_window(*def)) std::abort();
    view_ = backend_->web_view("main");
    if (!view_) std::abort();
  }

  std::filesystem::path data_home_;
  bridge::PagePermissionTable table_;
  app::ShellSettings settings_;
  platform::headless::HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<app::ShellApp> app_;
  std::shared_ptr<platform::headless::HeadlessWebView> view_;
};

// Splits off the text up to the first `sep` (all of `in` when there is none).
inline std::string_view take_until(std::string_view& in, char sep) {
  const auto at = in.find(sep);
  std::string_view head = in.substr(0, at);
  in = at == std::string_view::npos ? std::string_view() : in.substr(at + 1);
  return head;
}

}  // namespace mv::fuzz
