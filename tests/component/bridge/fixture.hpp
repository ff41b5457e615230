/*
 * Builds a shell app on the headless backend with the bridge installed, an extra "echo" plugin,
 * and a permission table that grants the echo commands to "main" on top of the shipped entries.
 * SetUp fills default settings for two windows. A test may adjust settings_, then calls build(),
 * then open() for each window it needs. Requests are built by post(), go through send() to the web
 * view's ipc scheme, and call() reduces the answer to its response-kind header and body. Each test
 * gets fresh user folders, released in TearDown only after the app is gone.
 */
#pragma once
// A shell with the bridge installed on the headless backend, a window "main" and a test
// plugin "echo" whose commands the test table grants like the shipped ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/args.hpp"
#include "bridge/channel.hpp"
#include "bridge/install.hpp"
#include "bridge/permissions.hpp"
#include "bridge/scripts.hpp"
#include "platform/headless/headless.hpp"
#include "platform/system.hpp"
#include "tests/component/user_folders.hpp"

namespace mv::bridge::test {

// The invoke key given both to the builder and to the init script, and sent with every post()
// request.
inline const std::string kKey = "abcdefghij0123456789";
// The shell's own origin and the error page's, as the running system's web view serves
// them (the windows here ask for the https form where a system offers the choice).
inline const std::string kLocal =
    std::string(sys::os_name()) == "windows" ? "https://kestrin.localhost" : "kestrin://localhost";
// Same system-dependent choice as kLocal, for the ipc scheme's origin.
inline const std::string kIpc =
    std::string(sys::os_name()) == "windows" ? "https://ipc.localhost" : "ipc://localhost";
inline const std::string kOffline =
    std::string(sys::os_name()) == "windows" ? "https://kestrin.offline" : "kestrin://offline";
// A remote origin, the one the default start URL uses, standing for a page other than the shell.
inline const std::string kGame = "https://game.example";

// "echo": echo (payload back), unknown (not known), throw, later (answers from a
// thread), count (u32 argument "count").
class EchoPlugin final : public app::Plugin {
 public:
  std::string_view name() const override { return "echo"; }
  // Returns true when the command is one of its own and false otherwise, so "unknown" falls
  // through as not handled. "throw" raises out of the handler, and "later" replies only after
  // handle() has returned.
  bool handle(app::Invocation& inv) override {
    if (inv.command == "echo") {
      // The payload is either JSON or raw bytes, and echo replies in the same form it received.
      if (auto* json = std::get_if<nlohmann::json>(&inv.call.payload))
        inv.respond(app::BridgeResult::ok(*json));
      else
        inv.respond(app::BridgeResult::ok_bytes(std::get<platform::Bytes>(inv.call.payload)));
    } else if (inv.command == "bytes") {
      inv.respond(app::BridgeResult::ok_bytes(platform::Bytes{1, 2, 3}));
    } else if (inv.command == "channel") {
      // channel_arg yields either the channel or an error whose message becomes the reply.
      auto ch = channel_arg(inv, "onEvent");
      if (!ch) {
        inv.respond(app::BridgeResult::err_message(ch.error().message));
        return true;
      }
      (*ch)->send_json("progress");
      inv.respond(app::BridgeResult::ok(nullptr));
    } else if (inv.command == "throw") {
      throw std::runtime_error("handler blew up");
    } else if (inv.command == "misread") {
      // A handler that trusts the payload's shape: the JSON library throws.
      inv.respond(
          app::BridgeResult::ok(std::get<nlohmann::json>(inv.call.payload).get<std::string>()));
    } else if (inv.command == "later") {
      // The responder is copied into a detached thread, so the reply arrives after handle() has
      // already returned true.
      std::thread([respond = inv.respond] { respond(app::BridgeResult::ok("late")); }).detach();
    } else if (inv.command == "count") {
      auto n = app::args::required<std::uint32_t>(inv, "count");
      inv.respond(n ? app::BridgeResult::ok(*n)
                    : app::BridgeResult::err_message(n.error().message));
    } else if (inv.command == "scopes") {
      inv.respond(app::BridgeResult::ok(
          {{"global", inv.scopes.global_allow}, {"command", inv.scopes.command_allow}}));
    } else {
      return false;
    }
    return true;
  }
};

inline PagePermissionTable test_table() {
  PagePermissionTable t = shipped_permission_table();
  // Each echo command, plus "plugin:ghost|x" which has no plugin behind it, gets one grant naming
  // "main", replacing any entry under that key.
  for (const char* key :
       {"plugin:echo|echo", "plugin:echo|unknown", "plugin:echo|throw", "plugin:echo|misread",
        "plugin:echo|later", "plugin:echo|count", "plugin:echo|scopes", "plugin:echo|bytes",
        "plugin:echo|channel", "plugin:ghost|x"})
    t.allowed[key] = {PermissionGrant{true, "", {"main"}, {}, std::nullopt}};
  return t;
}

// The URL defaults to the remote game page. The https scheme form is requested, and the browser
// args are passed through to the web view config.
inline platform::WindowDefinition window_def(std::string label,
                                             std::string url = "https://game.example/play") {
  platform::WindowDefinition d;
  d.label = std::move(label);
  d.url = std::move(url);
  d.use_https_scheme = true;
  d.additional_browser_args =
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
      "--autoplay-policy=no-user-gesture-required";
  return d;
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh set of user folders per test, whose identifier the settings reuse.
    folders_.emplace("com.marrowvalegame.desktop");
    table_ = test_table();
    settings_.product_name = "Marrowvale Online";
    settings_.version = "0.1.0";
    settings_.identifier = folders_->identifier();
    settings_.frontend_dist = "../shell-dist";
    settings_.windows = {window_def("main"), window_def("other")};
    // The settings keep only a pointer, so table_ must outlive app_; TearDown resets app_ first.
    settings_.permissions = &table_;
  }
  void TearDown() override {
    app_.reset();
    folders_.reset();
  }

  // Builds the app; call after adjusting settings_.
  void build(bool with_bridge = true) {
    // The init script is always built for "linux", whatever the host system is.
    app::AppBuilder builder(kKey, init_script(kKey, "linux"));
    if (with_bridge) install(builder);
    builder.plugin(std::make_unique<EchoPlugin>());
    auto backend = std::make_unique<platform::headless::HeadlessBackend>();
    // A raw pointer is kept before ownership moves into the app; it is valid only while app_
    // lives.
    backend_ = backend.get();
    auto app = builder.build(settings_, std::move(backend));
    ASSERT_TRUE(app) << app.error().message;
    app_ = std::move(*app);
  }

  // Creates the window from its settings entry and returns the headless web view the backend made
  // for that label. Failures are EXPECTs, so the test carries on.
  std::shared_ptr<platform::headless::HeadlessWebView> open(const std::string& label) {
    auto def = settings_.find_window(label);
    EXPECT_TRUE(def);
    auto w = app_->create_window(*def);
    EXPECT_TRUE(w) << (w ? "" : w.error().message);
    return backend_->web_view(label);
  }

  // The URL path is the command. The headers supply JSON content type, the origin, callback ids 1
  // and 2, and the invoke key.
  static platform::SchemeRequest post(const std::string& command, const std::string& body = "{}",
                                      const std::string& origin = kLocal) {
    platform::SchemeRequest r;
    r.method = "POST";
    r.url = "ipc://localhost/" + command;
    r.headers.add("Content-Type", "application/json");
    r.headers.add("Origin", origin);
    r.headers.add("Kestrin-Callback", "1");
    r.headers.add("Kestrin-Error", "2");
    r.headers.add("Kestrin-Invoke-Key", kKey);
    r.body.assign(body.begin(), body.end());
    return r;
  }

  static std::string body(const platform::SchemeResponse& r) {
    return std::string(r.body.begin(), r.body.end());
  }
  static std::string header(const platform::SchemeResponse& r, std::string_view name) {
    const std::string* v = r.headers.find(name);
    // "<absent>" lets tests compare a missing header as an ordinary string.
    return v ? *v : "<absent>";
  }

  // Sends `request` through the "ipc" scheme of `wv`.
  platform::SchemeResponse send(const std::shared_ptr<platform::headless::HeadlessWebView>& wv,
                                platform::SchemeRequest request) {
    return wv->request_sync("ipc", std::move(request));
  }

  // A JSON call from a page at `origin`; returns (Kestrin-Response, body).
  std::pair<std::string, std::string> call(
      const std::shared_ptr<platform::headless::HeadlessWebView>& wv, const std::string& command,
      const std::string& payload = "{}", const std::string& origin = kLocal) {
    auto r = send(wv, post(command, payload, origin));
    // Even refused calls are expected to return status 200; failure shows only in the
    // response-kind header and the body.
    EXPECT_EQ(r.status, 200) << body(r);
    return {header(r, "Kestrin-Response"), body(r)};
  }

  std::optional<mv::testing::OwnUserFolders> folders_;
  PagePermissionTable table_;
  app::ShellSettings settings_;
  platform::headless::HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<app::ShellApp> app_;
};

}  // namespace mv::bridge::test
