// The web view host's configuration, the fallback scheme and the window group.
#include "bridge/host.hpp"

#include <brotli/encode.h>

#include <fstream>

#include "fixture.hpp"

namespace mv::bridge::test {
namespace {

// An empty subclass that only gives these tests their own group name.
class Host : public BridgeTest {};

TEST_F(Host, ConfigurationForTheMainWindow) {
  build();
  // The backend's UI language is set before open(), so the new web view's config picks it up.
  backend_->set_ui_language("th-TH");
  auto wv = open("main");
  const auto& config = wv->config();
  EXPECT_EQ(config.label, "main");
  EXPECT_EQ(config.start_url, "https://game.example/play");
  EXPECT_EQ(config.data_dir, folders_->local_app());
  // The data folder is the local app folder from the test's user folders, created with its parents
  // when the window opens.
  EXPECT_TRUE(std::filesystem::is_directory(config.data_dir)) << "created with its parents";
  EXPECT_EQ(config.browser_args, settings_.windows[0].additional_browser_args.value());
  EXPECT_TRUE(config.autoplay_without_gesture);
  EXPECT_EQ(config.language, "th-TH");
  EXPECT_FALSE(config.devtools);
  EXPECT_FALSE(config.zoom_hotkeys);
  EXPECT_TRUE(config.context_menu);
  EXPECT_TRUE(config.javascript);
  EXPECT_TRUE(config.schemes.contains("ipc"));
  EXPECT_TRUE(config.schemes.contains("kestrin"));
  EXPECT_TRUE(config.on_message);

  // Scripts in order; plugin scripts wrapped.
  ASSERT_GE(config.scripts.size(), 6u);
  // The first five scripts have fixed positions: the message bridge, a detection script, the app's
  // init script with the key, the current web view label, and the pattern settings without a
  // prototype freeze by default. Plugin scripts follow from index 5.
  EXPECT_NE(config.scripts[0].find("window.webkit.messageHandlers.ipc.postMessage"),
            std::string::npos);
  EXPECT_NE(config.scripts[1].find("isKestrin"), std::string::npos);
  EXPECT_EQ(config.scripts[2], app_->init_script());
  EXPECT_NE(config.scripts[2].find("\"" + kKey + "\""), std::string::npos);
  EXPECT_NE(config.scripts[3].find("currentWebview: { label: \"main\" }"), std::string::npos);
  EXPECT_NE(config.scripts[4].find("{\"pattern\":\"brownfield\"}"), std::string::npos);
  EXPECT_EQ(config.scripts[4].find("Object.freeze(Object.prototype)"), std::string::npos);
  for (std::size_t i = 5; i < config.scripts.size(); ++i) {
    EXPECT_TRUE(config.scripts[i].starts_with("(function () { ")) << i;
    EXPECT_TRUE(config.scripts[i].ends_with(" })();")) << i;
  }
  std::string all;
  for (const auto& s : config.scripts) all += s;
  // These pieces come from plugin scripts and only need to appear somewhere in the concatenation.
  for (const char* piece :
       {"__KESTRIN_EVENT_PLUGIN_INTERNALS__", "data-kestrin-drag-region", "plugins, 'path'"})
    EXPECT_NE(all.find(piece), std::string::npos) << piece;
}

// A relative window URL resolves against the shell origin, so "index.html" gives kLocal +
// "/index.html". freeze_prototype adds the freeze to script 4, and dev_url replaces the start URL
// only once use_dev_url is set.
TEST_F(Host, StartUrlsAndFrozenPrototype) {
  settings_.windows[1].url = "index.html";
  settings_.dev_url = "http://127.0.0.1:3002/play";
  settings_.freeze_prototype = true;
  build();
  EXPECT_EQ(open("other")->config().start_url, kLocal + "/index.html");
  EXPECT_NE(
      backend_->web_view("other")->config().scripts[4].find("Object.freeze(Object.prototype);"),
      std::string::npos);
  EXPECT_EQ(start_url(settings_, settings_.windows[0], "linux"), "https://game.example/play");
  settings_.use_dev_url = true;
  EXPECT_EQ(start_url(settings_, settings_.windows[0], "linux"), "http://127.0.0.1:3002/play");
}

TEST_F(Host, DataFolderThatCannotBeCreatedFailsTheWebView) {
  // A regular file where a folder is needed makes the data folder's creation fail, and the error
  // text carries the OS error number.
  std::filesystem::create_directories(folders_->local_app());
  std::ofstream(folders_->local_app() / "file") << "x";
  settings_.windows[0].data_directory = (folders_->local_app() / "file" / "sub").string();
  build();
  auto w = app_->create_window(settings_.windows[0]);
  ASSERT_FALSE(w);
  EXPECT_NE(w.error().message.find("(os error "), std::string::npos) << w.error().message;
}

// Compresses with default quality and window into a buffer sized by the encoder's upper bound plus
// slack. `size` goes in as the capacity and comes out as the bytes written.
platform::Bytes brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                        text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

TEST_F(Host, FallbackSchemeServesTheEmbeddedPage) {
  const platform::Bytes page = brotli("<!doctype html><p>fallback</p>");
  const platform::Bytes broken = {9, 9, 9};
  // /broken.js holds three bytes that are not brotli() output, so serving it fails.
  app::AssetTable assets = {{"/index.html", {page.data(), page.size(), true}},
                            {"/broken.js", {broken.data(), broken.size(), true}}};
  settings_.assets = &assets;
  build();
  auto wv = open("main");
  auto get = [&](const std::string& url) {
    platform::SchemeRequest r;
    r.method = "GET";
    r.url = url;
    return wv->request_sync("kestrin", r);
  };
  // The root, the file, unknown routes, query strings and fragments all serve the embedded index
  // page. The CORS header names the game origin, and no CSP header is set.
  for (const char* path : {"/", "/index.html", "/play", "/index.html?x=1#frag", "/deep/path"}) {
    auto r = get(std::string("kestrin://localhost") + path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(header(r, "Content-Type"), "text/html") << path;
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "https://game.example") << path;
    EXPECT_EQ(header(r, "Content-Security-Policy"), "<absent>");
    EXPECT_EQ(body(r), "<!doctype html><p>fallback</p>") << path;
  }
  // A failed asset gives 500 with a plain-text, non-empty explanation and the same CORS header.
  auto failed = get("kestrin://localhost/broken.js");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(header(failed, "Content-Type"), "text/plain");
  EXPECT_EQ(header(failed, "Access-Control-Allow-Origin"), "https://game.example");
  EXPECT_FALSE(body(failed).empty());
}

TEST_F(Host, GameThatCannotBeReachedGetsTheErrorPageOnlyInTheMainWindow) {
  settings_.windows[1].url = "https://game.example/play";
  build();
  auto main = open("main");
  auto other = open("other");
  EXPECT_FALSE(other->config().on_load_failed) << "only the main window watches the game";
  const auto& config = main->config();
  ASSERT_TRUE(config.on_load_failed && config.on_load_committed && config.on_network_changed);

  // A deliberate stop is left to the engine; a refused connection shows the page once
  // the engine's signal is over.
  EXPECT_FALSE(config.on_load_failed(
      {platform::LoadError::Cancelled, "https://game.example/play", "interrupted", true}));
  // A refused connection is handled (true), but the URL changes only after pending work runs. Then
  // it becomes the offline page at attempt 1.
  EXPECT_TRUE(config.on_load_failed(
      {platform::LoadError::ConnectionRefused, "https://game.example/play", "refused", false}));
  EXPECT_EQ(*main->url(), "https://game.example/play");
  backend_->run_pending();
  const std::string page = *main->url();
  EXPECT_TRUE(page.starts_with(kOffline + "/?kind=offline&attempt=1&")) << page;

  // The page is served by the web view's own scheme (whose handler sees the scheme's own
  // form of the address); the fallback page is not.
  platform::SchemeRequest get;
  get.method = "GET";
  get.url = "kestrin://offline" + page.substr(kOffline.size());
  auto r = main->request_sync("kestrin", get);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(body(r).find("<h1>You&#39;re offline</h1>"), std::string::npos);
  EXPECT_NE(body(r).find("href=\"https://game.example/play\""), std::string::npos);

  // Calls from it are refused like a remote page's.
  EXPECT_EQ(call(main, "plugin:echo|echo", "{}", kOffline),
            std::make_pair(std::string("error"),
                           std::string("\"Command plugin:echo|echo not allowed by ACL\"")));

  // The network comes back while it is shown: the game is loaded at once.
  config.on_load_committed(page);
  // The host first learns that the offline page is on screen; the network coming back then reloads
  // the game URL once pending work runs.
  config.on_network_changed(true);
  backend_->run_pending();
  EXPECT_EQ(*main->url(), "https://game.example/play");
}

// Window commands act on the calling window, starting at 800x600, and setters change the headless
// window's state. A wrong argument type gets a typed error, the app identifier comes from the
// settings, and path join with no arguments fails.
TEST_F(Host, WindowGroupReadsAndChangesTheCallingWindow) {
  build();
  auto wv = open("main");
  auto w = backend_->window("main");
  EXPECT_EQ(call(wv, "plugin:window|inner_size").second, R"({"height":600,"width":800})");
  EXPECT_EQ(call(wv, "plugin:window|is_maximized").second, "false");
  EXPECT_EQ(call(wv, "plugin:window|get_all_windows").second, R"(["main"])");
  EXPECT_EQ(call(wv, "plugin:window|set_title", R"({"value":"New"})").second, "null");
  EXPECT_EQ(w->state().title, "New");
  EXPECT_EQ(call(wv, "plugin:window|title").second, "\"New\"");
  EXPECT_EQ(call(wv, "plugin:window|internal_toggle_maximize").second, "null");
  EXPECT_TRUE(w->state().maximized);
  EXPECT_EQ(call(wv, "plugin:window|set_fullscreen", R"({"value":true})").second, "null");
  EXPECT_EQ(call(wv, "plugin:window|is_fullscreen").second, "true");
  EXPECT_EQ(call(wv, "plugin:window|set_title", R"({"value":1})").second,
            "\"invalid args `value` for command `set_title`: invalid type: integer `1`, expected a "
            "string\"");
  EXPECT_EQ(call(wv, "plugin:app|identifier").second, "\"" + folders_->identifier() + "\"");
  EXPECT_EQ(call(wv, "plugin:path|join").first, "error");
  EXPECT_EQ(call(wv, "plugin:window|destroy").second, "null");
  EXPECT_TRUE(w->state().destroyed);
}

}  // namespace
}  // namespace mv::bridge::test
