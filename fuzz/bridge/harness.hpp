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
#include "bridge/builtins.hpp"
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
  // Every command of the built-in groups, from the lists their handlers answer by.
  for (const auto& group : bridge::kBuiltinGroups)
    for (std::string_view c : group.commands)
      grant("plugin:" + std::string(group.name) + "|" + std::string(c));
  for (std::string_view g : bridge::kUnimplementedGroups)
    grant("plugin:" + std::string(g) + "|new");
  return t;
}

// One shell for the whole run: the app, its bridge and plugins, the table and the data
// folder are made once. After each input `settle()` puts back what a page can change
// (listeners, stored bodies, the window's state and its log of operations, recorded
// scripts; the window itself when the input destroyed it), so that an input leaves nothing behind:
// no input sees another one's state, and the heap is where it was, which keeps the leak check
// meaningful.
class Shell {
 public:
  static Shell& get() {
    static Shell shell;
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

  // Runs what the input left for the UI thread, then undoes what it changed.
  void settle() {
    backend_->run_pending();
    core_->events.drop("main");
    // A fresh store: bodies nobody fetched go, and data ids start again at 0.
    core_->store = std::make_shared<bridge::PendingPayloadStore>();
    if (view_->destroyed() || !app_->web_view("main")) {
      open();
      return;
    }
    view_->clear_scripts();
    // Only an input that changed the window left an operation in its log.
    auto native = backend_->window("main");
    if (!native) std::abort();
    if (native->operations().empty()) return;
    auto window = app_->window("main");
    if (!window) std::abort();
    if (auto title = window->title(); !title || *title != title_) (void)window->set_title(title_);
    if (auto full = window->is_fullscreen(); !full || *full) (void)window->set_fullscreen(false);
    if (auto max = window->is_maximized(); !max || *max) (void)window->unmaximize();
    backend_->run_pending();  // the events the window sent back
    native->clear_operations();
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

    app::AppBuilder builder{std::string(kKey), bridge::init_script(kKey, "linux")};
    bridge::install(builder);
    builder.plugin(std::make_unique<ArgsPlugin>());
    auto backend = std::make_unique<platform::headless::HeadlessBackend>();
    backend_ = backend.get();
    auto app = builder.build(settings_, std::move(backend));
    if (!app) std::abort();
    app_ = std::move(*app);
    core_ = bridge::core_of(*app_);
    if (!core_) std::abort();
    open();
    auto title = app_->window("main")->title();
    if (!title) std::abort();
    title_ = *title;
  }
  ~Shell() {
    view_.reset();
    app_.reset();
    std::error_code ec;
    std::filesystem::remove_all(data_home_, ec);
  }

  // Opens the window "main" (again, after an input destroyed it).
  void open() {
    view_.reset();
    backend_->run_pending();
    auto def = settings_.find_window("main");
    if (!def || !app_->create_window(*def)) std::abort();
    view_ = backend_->web_view("main");
    if (!view_) std::abort();
    backend_->run_pending();
    view_->clear_scripts();
  }

  std::filesystem::path data_home_;
  bridge::PagePermissionTable table_;
  app::ShellSettings settings_;
  platform::headless::HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<app::ShellApp> app_;
  bridge::Core* core_ = nullptr;
  std::shared_ptr<platform::headless::HeadlessWebView> view_;
  std::string title_;
};

// Splits off the text up to the first `sep` (all of `in` when there is none).
inline std::string_view take_until(std::string_view& in, char sep) {
  const auto at = in.find(sep);
  std::string_view head = in.substr(0, at);
  in = at == std::string_view::npos ? std::string_view() : in.substr(at + 1);
  return head;
}

}  // namespace mv::fuzz
