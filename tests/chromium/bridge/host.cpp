// The shell's side of the Chromium battery: the real bridge core, set up as the Windows
// build sets it up (os name "windows", local schemes under https://<scheme>.localhost),
// on the headless backend for the window. It stands where the web view runtime would
// call the shell, and speaks JSON lines with the battery runner:
//
//   in   {"request": id, "url": "https://ipc.localhost/...", "method": ..., "headers":
//         [[name, value], ...], "body": base64}            a resource request of the page
//        {"message": text, "source": url}                  a web message and its sender
//   out  {"ready": true, "scripts": [...]}                 the scripts of every document
//        {"answer": id, "status": n, "headers": [...], "body": base64}
//        {"eval": script}                                  run in the top document
//
// The host ends when its standard input does.
//
//   chromium_bridge_host --pages <folder> --data <folder> --start-url <url>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/args.hpp"
#include "base/base64.hpp"
#include "bridge/channel.hpp"
#include "bridge/install.hpp"
#include "bridge/permissions.hpp"
#include "bridge/scripts.hpp"
#include "platform/headless/headless.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::string_view kKey = "Chromium-battery-key";  // 20 characters, as Z85 gives

std::mutex out_mutex;

void emit(const json& line) {
  const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
  std::lock_guard lock(out_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

json header_list(const mv::platform::Headers& headers) {
  json list = json::array();
  for (const auto& [name, value] : headers.entries) list.push_back({name, value});
  return list;
}

// A web view whose evaluated scripts go to the runner, which runs them in the page's top
// document as the runtime's script execution does.
class RelayWebView final : public mv::platform::headless::HeadlessWebView {
 public:
  using HeadlessWebView::HeadlessWebView;
  void evaluate_script(const std::string& script) override {
    HeadlessWebView::evaluate_script(script);
    emit({{"eval", script}});
  }
};

class RelayBackend final : public mv::platform::headless::HeadlessBackend {
 public:
  std::shared_ptr<RelayWebView> view() const {
    std::lock_guard lock(mutex_);
    return view_;
  }

 protected:
  mv::Result<std::shared_ptr<mv::platform::NativeWebView>> create_native_web_view(
      const std::shared_ptr<mv::platform::NativeWindow>& window,
      mv::platform::WebViewConfig config) override {
    auto wv = std::make_shared<RelayWebView>(
        *this, std::static_pointer_cast<mv::platform::headless::HeadlessWindow>(window),
        std::move(config));
    std::lock_guard lock(mutex_);
    view_ = wv;
    return wv;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<RelayWebView> view_;
};

// "probe": commands the shipped groups do not offer, to exercise channels and the
// message route's structured results from a page.
//   stream {onMessage}  sends a small object, 3 bytes, a 9000-byte JSON text and 2000
//                       bytes on the channel, then answers null (the channel ends)
//   echo   (payload)    answers the payload
class ProbePlugin final : public mv::app::Plugin {
 public:
  std::string_view name() const override { return "probe"; }
  bool handle(mv::app::Invocation& inv) override {
    if (inv.command == "echo") {
      if (auto* value = std::get_if<json>(&inv.call.payload))
        inv.respond(mv::app::BridgeResult::ok(*value));
      else
        inv.respond(
            mv::app::BridgeResult::ok_bytes(std::get<mv::platform::Bytes>(inv.call.payload)));
      return true;
    }
    if (inv.command == "stream") {
      auto channel = mv::bridge::channel_arg(inv, "onMessage");
      if (!channel) {
        inv.respond(mv::app::BridgeResult::err_message(channel.error().message));
        return true;
      }
      (*channel)->send_json({{"n", 1}});
      (*channel)->send(mv::platform::Bytes{1, 2, 3});
      (*channel)->send_json(std::string(9000, 'x'));
      mv::platform::Bytes large(2000);
      for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i % 251);
      (*channel)->send(std::move(large));
      inv.respond(mv::app::BridgeResult::ok(nullptr));
      return true;
    }
    return false;
  }
};

// The resource request of the page as the shell's scheme handler receives it: the runtime
// filter matches "https://<scheme>.*" and the host rewrites the start of the URL to
// "<scheme>://", so "https://ipc.localhost/x" reaches the "ipc" handler as
// "ipc://localhost/x".
bool to_scheme_form(std::string& url, std::string& scheme) {
  for (std::string_view prefix : {"https://", "http://"}) {
    if (!url.starts_with(prefix)) continue;
    const auto dot = url.find('.', prefix.size());
    if (dot == std::string::npos) return false;
    scheme = url.substr(prefix.size(), dot - prefix.size());
    url = scheme + "://" + url.substr(dot + 1);
    return true;
  }
  return false;
}

void handle_line(RelayBackend& backend, const std::string& text) {
  auto line = json::parse(text, nullptr, false);
  if (line.is_discarded() || !line.is_object()) {
    std::cerr << "host: not a JSON object: " << text.substr(0, 200) << "\n";
    return;
  }
  auto view = backend.view();
  if (!view) return;
  if (line.contains("message")) {
    view->post_message(line.value("source", ""), line["message"].get<std::string>());
    return;
  }
  const auto id = line.at("request").get<std::uint64_t>();
  auto answer = [id](const mv::platform::SchemeResponse& r) {
    std::string_view body(reinterpret_cast<const char*>(r.body.data()), r.body.size());
    emit({{"answer", id},
          {"status", r.status},
          {"headers", header_list(r.headers)},
          {"body", mv::base64::encode(body)}});
  };
  mv::platform::SchemeRequest request;
  request.method = line.at("method").get<std::string>();
  request.url = line.at("url").get<std::string>();
  std::string scheme;
  const auto handler_it = to_scheme_form(request.url, scheme) ? view->config().schemes.find(scheme)
                                                              : view->config().schemes.end();
  if (handler_it == view->config().schemes.end()) {
    answer({404, {}, {}});
    return;
  }
  for (const auto& pair : line.at("headers"))
    request.headers.add(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
  auto body = mv::base64::decode(line.value("body", ""));
  if (body) request.body = std::move(*body);
  handler_it->second(view->label(), std::move(request), mv::platform::SchemeResponder(answer));
}

std::string arg(int argc, char** argv, std::string_view name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == name) return argv[i + 1];
  std::cerr << "host: missing " << name << "\n";
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path pages = arg(argc, argv, "--pages");
  const std::string data = arg(argc, argv, "--data");
  const std::string start_url = arg(argc, argv, "--start-url");

  // Every file of the pages folder is an asset of the shell's own origin, unpacked.
  static std::vector<std::string> contents;
  static mv::app::AssetTable assets;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(pages))
    if (entry.is_regular_file()) files.push_back(entry.path());
  contents.reserve(files.size());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    contents.push_back(text.str());
    const auto& c = contents.back();
    assets["/" + file.filename().string()] = {reinterpret_cast<const unsigned char*>(c.data()),
                                              c.size(), false};
  }

  // The shipped table, plus the probe's commands for local pages of "main".
  static mv::bridge::PagePermissionTable table = mv::bridge::shipped_permission_table();
  for (const char* key : {"plugin:probe|stream", "plugin:probe|echo"})
    table.allowed[key] = {mv::bridge::PermissionGrant{true, "", {"main"}, {}, std::nullopt}};

  mv::platform::WindowDefinition main_window;
  main_window.label = "main";
  main_window.create = false;  // made by the setup step, as the shell's own main window
  main_window.url = start_url;
  main_window.title = "Marrowvale Online";
  main_window.use_https_scheme = true;
  main_window.drag_drop_enabled = false;
  main_window.data_directory = data;
  main_window.additional_browser_args =
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
      "--autoplay-policy=no-user-gesture-required";

  mv::app::ShellSettings settings;
  settings.product_name = "Marrowvale Online";
  settings.version = "0.1.0";
  settings.identifier = "com.marrowvalegame.desktop.chromium";
  settings.frontend_dist = "../dist";
  settings.windows = {main_window};
  settings.assets = &assets;
  settings.permissions = &table;

  mv::app::AppBuilder builder(std::string(kKey), mv::bridge::init_script(kKey, "windows"));
  mv::bridge::install(builder, "windows");
  builder.plugin(std::make_unique<ProbePlugin>());
  builder.setup([](mv::app::ShellApp& app) -> mv::Result<void> {
    auto window = app.create_window(*app.settings().find_window("main"));
    if (!window) return std::unexpected(window.error());
    auto& backend = static_cast<RelayBackend&>(app.backend());
    emit({{"ready", true}, {"scripts", backend.view()->config().scripts}});
    return {};
  });
  auto backend = std::make_unique<RelayBackend>();
  RelayBackend* relay = backend.get();
  auto app = builder.build(settings, std::move(backend));
  if (!app) {
    std::cerr << "host: " << app.error().message << "\n";
    return 1;
  }
  mv::app::ShellApp* shell = app->get();

  // Lines are read on their own thread and handled on the UI thread, in order.
  std::thread reader([shell, relay] {
    std::string text;
    while (std::getline(std::cin, text)) {
      relay->post([shell, relay, text] {
        try {
          handle_line(*relay, text);
        } catch (const std::exception& e) {
          std::cerr << "host: bad line: " << e.what() << "\n";
        }
      });
    }
    relay->post([shell] { (void)shell->request_exit(0); });
  });
  const int code = shell->run_until_exit();
  reader.join();
  return code;
}
