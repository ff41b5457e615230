// Channels, the payload store, events and resource tables.
#include "bridge/channel.hpp"
#include "bridge/core.hpp"
#include "bridge/events.hpp"
#include "fixture.hpp"

namespace mv::bridge::test {
namespace {

constexpr const char* kRun = "window.__KESTRIN_INTERNALS__.runCallback(";

class Mechanisms : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // build() must run before open(), because open() creates the window through app_, which
    // build() sets.
    build();
    main_ = open("main");
  }

  // Makes a channel that addresses page callback `id` in the "main" web view and shares the app's
  // payload store, so anything it stores can be read back through fetch(). A shared_ptr lets a
  // test drop it with reset(), and dropping it is what sends the end message.
  std::shared_ptr<PageChannel> channel(std::uint32_t id) {
    return std::make_shared<PageChannel>(id, app_->web_view("main"), payload_store(*app_));
  }

  // The data id a fetch script names.
  static std::string data_id(const std::string& script) {
    // Skips past the header name and its opening quote (23 characters, the length of the searched
    // literal), then takes everything up to the next quote; for "...'Kestrin-Channel-Id': '12'..."
    // the result is "12".
    const auto start = script.find("'Kestrin-Channel-Id': '") + 23;
    return script.substr(start, script.find('\'', start) - start);
  }

  // Posts the channel fetch command through main's ipc scheme with an empty body, since the id to
  // fetch travels only in the channel-id header.
  platform::SchemeResponse fetch(const std::string& id, const std::string& origin = kLocal) {
    auto request = post(std::string(kFetchCommand), "", origin);
    request.headers.set("Kestrin-Channel-Id", id);
    return send(main_, request);
  }

  std::shared_ptr<platform::headless::HeadlessWebView> main_;
};

// Each send returns the next index counting from 0, and each value goes out as its JSON text.
// Dropping the last reference then sends an end message carrying the next index, so after three
// messages it carries 3.
TEST_F(Mechanisms, ChannelMessagesAreIndexedAndEnded) {
  auto ch = channel(77);
  EXPECT_EQ(ch->send_json(nlohmann::json{{"step", 1}}), 0u);
  EXPECT_EQ(ch->send_json(2), 1u);
  EXPECT_EQ(ch->send_json("three"), 2u);
  // Releasing the only reference destroys the channel, which produces the fourth, end script.
  ch.reset();
  EXPECT_EQ(main_->scripts(), (std::vector<std::string>{
                                  std::string(kRun) + "77, { message: {\"step\":1}, index: 0 })",
                                  std::string(kRun) + "77, { message: 2, index: 1 })",
                                  std::string(kRun) + "77, { message: \"three\", index: 2 })",
                                  std::string(kRun) + "77, { end: true, index: 3 })",
                              }));
}

TEST_F(Mechanisms, LargeMessagesGoThroughTheStoreAndAreFetchedOnce) {
  auto ch = channel(5);
  // The dump adds two quotes to 8998 characters, giving 9000 bytes of JSON text, enough for the
  // channel to store it rather than inline it.
  const std::string big = nlohmann::json(std::string(8998, 'x')).dump();  // 9000 bytes
  ASSERT_EQ(big.size(), 9000u);
  // For a stored message the script fetches the data first and only then runs the callback, with
  // the response as the message at index 0.
  ch->send(JsonText{big});
  const std::string script = main_->scripts().back();
  EXPECT_TRUE(
      script.ends_with(".then((response) => window.__KESTRIN_INTERNALS__.runCallback(5, { message: "
                       "response, index: 0 })).catch(console.error)"))
      << script;

  // Fetching works from any page: the permission check does not apply to it.
  auto first = fetch(data_id(script), kGame);
  // The first fetch returns the stored text byte for byte, labelled as JSON.
  EXPECT_EQ(header(first, "Kestrin-Response"), "ok");
  EXPECT_EQ(header(first, "Content-Type"), "application/json");
  EXPECT_EQ(body(first), big);
  // A second fetch of the same id fails, because the store hands out each entry once.
  auto second = fetch(data_id(script));
  EXPECT_EQ(header(second, "Kestrin-Response"), "error");
  EXPECT_EQ(body(second), "\"data not found\"");

  // Letters, an empty value, a negative number, 4294967296 (one past the 32-bit range) and a
  // trailing control byte are all treated as if the header were absent.
  for (const char* bad : {"abc", "", "-1", "4294967296", "1\x01"})
    EXPECT_EQ(body(fetch(bad)), "\"missing channel id header\"") << bad;
}

// Binary payloads below 1024 bytes are written into the script as a Uint8Array literal. At 1024
// bytes the payload goes to the store, the script invokes the channel fetch command, and the bytes
// come back raw as octet-stream.
TEST_F(Mechanisms, BytesInlineBelow1024) {
  auto ch = channel(9);
  ch->send(platform::Bytes(1023, 7));
  const std::string inline_script = main_->scripts().back();
  EXPECT_TRUE(inline_script.starts_with(std::string(kRun) + "9, { message: new Uint8Array([7,7,"));
  EXPECT_TRUE(inline_script.ends_with("]).buffer, index: 0 })"));

  // 1024 is the first size that is stored instead of inlined.
  ch->send(platform::Bytes(1024, 8));
  const std::string stored = main_->scripts().back();
  EXPECT_TRUE(
      stored.starts_with("window.__KESTRIN_INTERNALS__.invoke('plugin:__KESTRIN_CHANNEL__|fetch'"))
      << stored;
  auto r = fetch(data_id(stored));
  EXPECT_EQ(header(r, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(r.body, platform::Bytes(1024, 8));
}

// A channel argument has to be a string of the form "__CHANNEL__:<id>". The channel command sends
// "progress" at index 0, and the end follows at index 1 once the handler's reference is gone. A
// bare number fails as an invalid channel string, and a non-numeric id fails as an invalid channel
// ID.
TEST_F(Mechanisms, ChannelArguments) {
  EXPECT_EQ(call(main_, "plugin:echo|channel", R"({"onEvent":"__CHANNEL__:41"})").second, "null");
  EXPECT_EQ(main_->scripts(), (std::vector<std::string>{
                                  std::string(kRun) + "41, { message: \"progress\", index: 0 })",
                                  std::string(kRun) + "41, { end: true, index: 1 })"}));
  EXPECT_EQ(call(main_, "plugin:echo|channel", R"({"onEvent":"41"})").second,
            "\"invalid args `onEvent` for command `channel`: invalid channel string\"");
  EXPECT_EQ(call(main_, "plugin:echo|channel", R"({"onEvent":"__CHANNEL__:x"})").second,
            "\"invalid args `onEvent` for command `channel`: invalid channel ID\"");
}

TEST_F(BridgeTest, ChannelWithoutTheBridgeStateSaysItIsNotManaged) {
  // Without install() the store state is never registered, so the handler is called directly and
  // channel_arg's failure is the unmanaged-state message.
  build(/*with_bridge=*/false);
  app::BridgeCall c;
  c.payload = nlohmann::json{{"onEvent", "__CHANNEL__:1"}};
  std::string answer;
  // The responder saves the JSON of the reply into `answer`, which is compared below.
  app::Invocation inv{
      *app_,  c,      "echo",  "channel",
      "main", "main", nullptr, app::CallResponder([&](app::BridgeResult r) { answer = r.json; }),
      {}};
  ASSERT_TRUE(app_->plugin("echo")->handle(inv));
  EXPECT_EQ(answer, nlohmann::json(
                        "state not managed for field `store` on command `channel`. You must call "
                        "`.manage()` before using this command")
                        .dump());
}

// Once the web view is marked destroyed, neither the message nor the end script is recorded for
// it.
TEST_F(Mechanisms, ChannelToAGoneWebViewLosesItsMessages) {
  auto ch = channel(3);
  main_->mark_destroyed();
  ch->send_json(1);
  ch.reset();
  EXPECT_TRUE(main_->scripts().empty());
}

TEST_F(Mechanisms, ListenEmitUnlisten) {
  // listen answers with the new listener's id, and the script it runs names handler 777.
  auto [kind, id_text] = call(main_, "plugin:event|listen",
                              R"({"event":"game:tick","target":{"kind":"Any"},"handler":777})");
  ASSERT_EQ(kind, "ok") << id_text;
  const std::string id = id_text;
  EXPECT_NE(main_->scripts().back().find("handlerId: 777"), std::string::npos);

  main_->clear_scripts();
  // Each emit to an event that has listeners runs one script listing their ids. The payload is the
  // given JSON, or null when omitted, and "other" has no listener, so it adds no script.
  EXPECT_EQ(call(main_, "plugin:event|emit", R"({"event":"game:tick","payload":{"x":1}})").second,
            "null");
  EXPECT_EQ(call(main_, "plugin:event|emit", R"({"event":"game:tick"})").second, "null");
  EXPECT_EQ(call(main_, "plugin:event|emit", R"({"event":"other"})").second, "null");
  // The shared prefix of emit scripts; the page's dispatch function is called only if it exists.
  const std::string emitter =
      "(function () { const fn = window['__internal_unstable_listeners_function_id__']; if (fn) { "
      "fn(";
  EXPECT_EQ(main_->scripts(),
            (std::vector<std::string>{
                emitter + "{event: 'game:tick', payload: {\"x\":1}}, [" + id + "]) } })()",
                emitter + "{event: 'game:tick', payload: null}, [" + id + "]) } })()",
            }));

  main_->clear_scripts();
  EXPECT_EQ(
      call(main_, "plugin:event|unlisten", R"({"event":"game:tick","eventId":)" + id + "}").second,
      "null");
  // unlisten runs a script that unregisters the callback, after which emitting game:tick reaches
  // nobody.
  EXPECT_NE(main_->scripts().back().find("unregisterCallback"), std::string::npos);
  main_->clear_scripts();
  call(main_, "plugin:event|emit", R"({"event":"game:tick"})");
  EXPECT_TRUE(main_->scripts().empty());
}

// Of the four listeners on "e", only Any and Window "main" match an emit_to Window "main", and
// both appear in one script in listen order. Window "other" differs in label and Webview "main" in
// kind.
TEST_F(Mechanisms, EmitToReachesSameKindAndLabel) {
  const auto listen = [&](const std::string& target) {
    return call(main_, "plugin:event|listen",
                R"({"event":"e","target":)" + target + R"(,"handler":1})")
        .second;
  };
  const std::string any = listen(R"({"kind":"Any"})");
  const std::string main_window = listen(R"({"kind":"Window","label":"main"})");
  listen(R"({"kind":"Window","label":"other"})");
  listen(R"({"kind":"Webview","label":"main"})");
  main_->clear_scripts();
  call(main_, "plugin:event|emit_to", R"({"target":{"kind":"Window","label":"main"},"event":"e"})");
  ASSERT_EQ(main_->scripts().size(), 1u);
  EXPECT_NE(main_->scripts()[0].find("[" + any + "," + main_window + "]"), std::string::npos)
      << main_->scripts()[0];
}

// Every entry point that takes an event name rejects a space, a quote or a backslash with the same
// reason, naming its own command. The host-side emit() reports the same rejection as false.
TEST_F(Mechanisms, EventNamesAreCheckedWhereverTheyEnter) {
  const std::string reason =
      "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  const std::pair<const char*, std::string> cases[] = {
      {"plugin:event|listen", R"({"event":"has space","target":{"kind":"Any"},"handler":1})"},
      {"plugin:event|unlisten", R"({"event":"a'b","eventId":1})"},
      {"plugin:event|emit", R"({"event":"x'); alert(1); ('"})"},
      {"plugin:event|emit_to", R"({"target":{"kind":"Any"},"event":"a\\b"})"},
  };
  for (const auto& [command, payload] : cases) {
    // The command name is whatever follows '|'; for example, "plugin:event|emit_to" gives
    // "emit_to".
    const std::string name = std::string(command).substr(std::string(command).find('|') + 1);
    EXPECT_EQ(call(main_, command, payload).second,
              nlohmann::json("invalid args `event` for command `" + name + "`: " + reason).dump())
        << command;
  }
  EXPECT_FALSE(emit(*app_, "bad name"));
  // A target kind outside the six accepted variants is refused, and the message lists them.
  EXPECT_EQ(
      call(main_, "plugin:event|listen", R"({"event":"e","target":{"kind":"Nope"},"handler":1})")
          .second,
      nlohmann::json("invalid args `target` for command `listen`: unknown variant `Nope`, expected "
                     "one of `Any`, "
                     "`App`, `AnyLabel`, `Window`, `Webview`, `WebviewWindow`")
          .dump());
}

TEST_F(Mechanisms, BuiltInEventsAnnounceNewWindowsAndWindowEvents) {
  call(main_, "plugin:event|listen",
       R"({"event":"kestrin://window-created","target":{"kind":"Any"},"handler":1})");
  call(main_, "plugin:event|listen",
       R"({"event":"kestrin://webview-created","target":{"kind":"Any"},"handler":2})");
  call(main_, "plugin:event|listen",
       R"({"event":"kestrin://resize","target":{"kind":"Window","label":"main"},"handler":3})");
  main_->clear_scripts();
  // Opening "other" tells main's listeners about it twice, first as a window and then as a web
  // view, each time with its label.
  open("other");
  auto scripts = main_->scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find("{event: 'kestrin://window-created', payload: {\"label\":\"other\"}}"),
            std::string::npos);
  EXPECT_NE(scripts[1].find("{event: 'kestrin://webview-created', payload: {\"label\":\"other\"}}"),
            std::string::npos);

  main_->clear_scripts();
  backend_->window("main")->user_resize({1000, 700});
  // The resize event is delivered only after the backend runs its pending work, and it reaches the
  // Window "main" listener with height and width.
  backend_->run_pending();
  ASSERT_EQ(main_->scripts().size(), 1u);
  EXPECT_NE(main_->scripts()[0].find("payload: {\"height\":700,\"width\":1000}"),
            std::string::npos);
}

// A resource that counts its closes through a counter owned by the test, so several resources can
// share one count.
class TestResource final : public app::Resource {
 public:
  explicit TestResource(int* closed) : closed_(closed) {}
  std::string_view kind() const override { return "test"; }
  void close() override { ++*closed_; }
  int* closed_;
};

// Resources placed in the web view's, the window's and the app's tables can each be closed by id
// from main. Each close runs exactly once, so a repeated id gets the invalid-id error and the
// count stays at 3.
TEST_F(Mechanisms, ResourcesCloseFromTheNearestTableAndOnlyOnce) {
  int closed = 0;
  const auto in_webview =
      app_->webview_resources("main")->add(std::make_shared<TestResource>(&closed));
  const auto in_window =
      app_->window_resources("main")->add(std::make_shared<TestResource>(&closed));
  const auto in_app = app_->resources().add(std::make_shared<TestResource>(&closed));
  for (auto rid : {in_webview, in_window, in_app})
    EXPECT_EQ(
        call(main_, "plugin:resources|close", R"({"rid":)" + std::to_string(rid) + "}").second,
        "null");
  EXPECT_EQ(closed, 3);
  EXPECT_EQ(
      call(main_, "plugin:resources|close", R"({"rid":)" + std::to_string(in_app) + "}").second,
      nlohmann::json("The resource id " + std::to_string(in_app) + " is invalid.").dump());

  // A web view's table goes away with it.
  app_->webview_resources("main")->add(std::make_shared<TestResource>(&closed));
  // Destroying the window and running pending work drops main's web view table, which closes the
  // resource left in it and raises the count to 4.
  backend_->window("main")->destroy();
  backend_->run_pending();
  EXPECT_EQ(closed, 4);
}

}  // namespace
}  // namespace mv::bridge::test
