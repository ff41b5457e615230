// The "ipc" scheme: raw requests in, status, headers and body out.
#include <future>

#include "bridge/core.hpp"
#include "fixture.hpp"

namespace mv::bridge::test {
namespace {

// Each test starts from a built shell with the web view labelled "main" already open, held in
// main_ so that every request goes through that view.
class IpcScheme : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    build();
    // open() runs only after build(), and both run after the base setup, so main_ is ready before
    // any test body runs.
    main_ = open("main");
  }
  std::shared_ptr<platform::headless::HeadlessWebView> main_;
};

// Four kinds of answer are produced: a preflight, a refused method, an unknown web view and a
// successful call. The test then checks that all four carry the same CORS headers.
TEST_F(IpcScheme, EveryAnswerCarriesTheCorsHeaders) {
  platform::SchemeRequest options;
  options.method = "OPTIONS";
  // The command is percent-encoded in the URL path: %3A is ':' and %7C is '|', so the command
  // named is plugin:app|name.
  options.url = "ipc://localhost/plugin%3Aapp%7Cname";
  auto r = send(main_, options);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "Access-Control-Allow-Headers"), "*");
  // A preflight answers 200, allows any request header and has no body.
  EXPECT_TRUE(r.body.empty());

  // The GET copies the OPTIONS request, so the method is the only difference, and it is refused
  // with 405 and a plain-text reason.
  platform::SchemeRequest get = options;
  get.method = "GET";
  auto g = send(main_, get);
  EXPECT_EQ(g.status, 405);
  EXPECT_EQ(header(g, "Content-Type"), "text/plain");
  EXPECT_EQ(body(g), "only POST and OPTIONS are allowed");

  // A web view the shell does not know.
  std::promise<platform::SchemeResponse> answered;
  // This calls the registered "ipc" handler directly instead of using send, so that the web-view
  // label can be "gone", which no open view has. The responder fulfils a promise so that the test
  // can wait for the answer.
  main_->config().schemes.at("ipc")("gone", post("plugin:app|name"),
                                    platform::SchemeResponder([&](platform::SchemeResponse x) {
                                      answered.set_value(std::move(x));
                                    }));
  // This blocks until the handler calls the responder.
  auto gone = answered.get_future().get();
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(body(gone), "failed to acquire webview reference");

  // A normal POST, kept so that the success path is also covered by the header checks below.
  auto ok = send(main_, post("plugin%3Aapp%7Cname"));
  // Pointers to all four answers, so that one loop checks the two CORS headers on each.
  for (const auto* resp : {&r, &g, &gone, &ok}) {
    EXPECT_EQ(header(*resp, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(*resp, "Access-Control-Expose-Headers"), "Kestrin-Response");
  }
  // The successful call's body is the application name as a JSON string.
  EXPECT_EQ(body(ok), "\"Marrowvale Online\"");
}

// One row of the table below: a label shown when the row fails, a change applied to an otherwise
// valid request, and the exact body text expected back.
struct DecodeCase {
  const char* what;
  std::function<void(platform::SchemeRequest&)> change;
  const char* message;
};

TEST_F(IpcScheme, DecodingFailuresAnswer500WithTheirText) {
  // drop(name) returns a change that erases every header entry whose name equals name.
  auto drop = [](const char* name) {
    return [name](platform::SchemeRequest& r) {
      std::erase_if(r.headers.entries, [&](auto& e) { return e.first == name; });
    };
  };
  // put(name, value) returns a change that sets that header. value is captured by copy, so the
  // change stays usable after the table has been built.
  auto put = [](const char* name, std::string value) {
    return [name, value](platform::SchemeRequest& r) { r.headers.set(name, value); };
  };
  // Each row breaks one thing in a valid request. The "key checked before origin" row removes both
  // headers and expects only the key's message, which shows that the key is checked first. The
  // callback rows include 4294967296, which is 2^32 and one past the largest u32. They also
  // include -1 and a value containing a newline, and all of these fail.
  const DecodeCase cases[] = {
      {"media type that does not parse", put("Content-Type", "json"), "unknown content type"},
      {"key missing", drop("Kestrin-Invoke-Key"), "missing Kestrin-Invoke-Key header"},
      {"key not text", put("Kestrin-Invoke-Key", "abc\x01"),
       "Kestrin invoke key header value must be a string"},
      {"key checked before origin",
       [&](platform::SchemeRequest& r) {
         // Both headers are removed. The expected text names only the key.
         drop("Kestrin-Invoke-Key")(r);
         drop("Origin")(r);
       },
       "missing Kestrin-Invoke-Key header"},
      {"origin missing", drop("Origin"), "missing Origin header"},
      {"origin not text", put("Origin", kLocal + "\x7f"), "Origin header value must be a string"},
      {"origin not a URL", put("Origin", "null"), "Origin header is not a valid URL"},
      {"callback missing", drop("Kestrin-Callback"), "missing Kestrin-Callback header"},
      {"callback not text", put("Kestrin-Callback", "1\n"),
       "Kestrin callback header value must be a string"},
      {"callback not a number", put("Kestrin-Callback", "abc"),
       "Kestrin callback header value must be a numeric string"},
      {"callback too large", put("Kestrin-Callback", "4294967296"),
       "Kestrin callback header value must be a numeric string"},
      {"callback negative", put("Kestrin-Callback", "-1"),
       "Kestrin callback header value must be a numeric string"},
      {"error missing", drop("Kestrin-Error"), "missing Kestrin-Error header"},
      {"error not text", put("Kestrin-Error", "\x80"),
       "Kestrin error header value must be a string"},
      {"error not a number", put("Kestrin-Error", "1.5"),
       "Kestrin error header value must be a numeric string"},
      {"media type without decoder", put("Content-Type", "text/plain"),
       "content type text/plain is not implemented"},
  };
  // Every case starts from a fresh valid POST, so the changes from earlier rows never accumulate.
  for (const auto& c : cases) {
    auto request = post("plugin:app|name");
    c.change(request);
    auto r = send(main_, request);
    // A decoding failure answers 500 with text/plain and its text as the body. The row label is
    // streamed into the check so that a failing row can be identified.
    EXPECT_EQ(r.status, 500) << c.what;
    EXPECT_EQ(header(r, "Content-Type"), "text/plain") << c.what;
    EXPECT_EQ(body(r), c.message) << c.what;
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "*") << c.what;
  }

  // Invalid JSON: the reader's message, naming where it stopped.
  auto r = send(main_, post("plugin:echo|echo", "x"));
  // "x" is not JSON. Only the position part of the reader's message is checked.
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(body(r).find("line 1, column 1"), std::string::npos) << body(r);
}

// Builds depth opening brackets, then inner, then depth closing brackets. For example, nested(2,
// "1") gives "[[1]]".
std::string nested(int depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Each hostile body gets the same answer as any other decoding failure: 500, text/plain, both CORS
// headers, and the reader's message as the whole body.
TEST_F(IpcScheme, HostileJsonBodiesAreDecodingFailures) {
  // Nesting past the reader's bound, and numbers no reader can hold: the decoding
  // failure's answer, with the CORS headers and the reader's words only.
  const std::pair<std::string, std::string> cases[] = {
      {nested(129), "recursion limit exceeded"},
      {nested(100000), "recursion limit exceeded"},
      {"{\"a\":" + nested(200) + "}", "recursion limit exceeded"},
      {"1e400", "number overflow parsing '1e400'"},
      {"-1e400", "number overflow parsing '-1e400'"},
      {R"({"count":[1e999999999]})", "number overflow parsing '1e999999999'"},
  };
  // 129 levels is one past the 128 that succeed below. 100000 levels gets the same message, and so
  // does depth hidden inside an object value. 1e400 and -1e400 lie beyond the range of a double,
  // so they fail with number overflow.
  for (const auto& [text, message] : cases) {
    auto r = send(main_, post("plugin:echo|echo", text));
    // Only the first 40 characters label a failure, so a 100000-bracket body does not flood the
    // test output.
    const auto what = text.substr(0, 40);
    EXPECT_EQ(r.status, 500) << what;
    EXPECT_EQ(header(r, "Content-Type"), "text/plain") << what;
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "*") << what;
    EXPECT_EQ(header(r, "Access-Control-Expose-Headers"), "Kestrin-Response") << what;
    EXPECT_EQ(body(r), message) << what;
  }
  // At the bound, and with big but finite numbers, the call goes through.
  EXPECT_EQ(call(main_, "plugin:echo|echo", nested(128, "1e308")),
            (std::pair<std::string, std::string>{"ok", nested(128, "1e+308")}));
  // 128 levels holding 1e308 succeed, and the echo writes the number back as 1e+308. Thirty digits
  // exceed any 64-bit integer, yet the call still answers ok.
  EXPECT_EQ(call(main_, "plugin:echo|echo", "[123456789012345678901234567890]").first, "ok");
}

TEST_F(IpcScheme, BodiesByMediaType) {
  // application/json with an empty body is the empty object.
  EXPECT_EQ(call(main_, "plugin:echo|echo", "").second, "{}");
  // A JSON object comes back byte for byte as it was sent.
  EXPECT_EQ(call(main_, "plugin:echo|echo", R"({"a":[1,2]})").second, R"({"a":[1,2]})");

  // No Content-Type (or one that is not text) means raw bytes, answered as bytes.
  for (const char* content_type :
       {static_cast<const char*>(nullptr), "\x01", "application/octet-stream"}) {
    // The body contains a NUL byte, so it is built with an explicit length of 3. Built from the
    // literal alone, it would stop at the NUL. The three header cases are: the header absent, a
    // non-text value, and octet-stream.
    auto request = post("plugin:echo|echo", std::string("\x00\xff{", 3));
    // nullptr stands for removing the Content-Type header altogether rather than setting it.
    if (content_type)
      request.headers.set("Content-Type", content_type);
    else
      std::erase_if(request.headers.entries, [](auto& e) { return e.first == "Content-Type"; });
    auto r = send(main_, request);
    EXPECT_EQ(r.status, 200);
    // Raw bytes in give raw bytes out: the answer is typed octet-stream, and its body equals the
    // input exactly.
    EXPECT_EQ(header(r, "Content-Type"), "application/octet-stream");
    EXPECT_EQ(header(r, "Kestrin-Response"), "ok");
    EXPECT_EQ(body(r), std::string("\x00\xff{", 3));
  }

  // A JSON body is answered with application/json and the "ok" response tag.
  auto json = send(main_, post("plugin:echo|echo", "[1]"));
  EXPECT_EQ(header(json, "Content-Type"), "application/json");
  EXPECT_EQ(header(json, "Kestrin-Response"), "ok");

  // Media type parameters do not matter; "+5" is 5.
  auto request = post("plugin:echo|count", R"({"count": 3})");
  // The charset parameter is ignored, and the media type alone selects the JSON decoder.
  request.headers.set("Content-Type", "application/json; charset=utf-8");
  // A leading plus sign is accepted in the callback number, and the count command still answers
  // with its argument, 3.
  request.headers.set("Kestrin-Callback", "+5");
  EXPECT_EQ(body(send(main_, request)), "3");
}

// Each row shows which stage rejects a command and with what text. Unlike decoding failures, these
// all answer 200, with Kestrin-Response set to "error" and the message as a JSON string. Ungranted
// commands are refused by the ACL even when no such plugin exists. Granted ones can then fail on a
// missing plugin or a missing command. The channel fetch passes the ACL and fails only on its
// missing header.
TEST_F(IpcScheme, ProcessingOrderAndItsTexts) {
  const std::pair<const char*, const char*> cases[] = {
      // Nothing in the table: refused before anyone looks for the plugin.
      {"plugin:nosuch|x", "Command plugin:nosuch|x not allowed by ACL"},
      {"plugin:window|start_dragging", "Command plugin:window|start_dragging not allowed by ACL"},
      {"plugin:process|exit", "Command plugin:process|exit not allowed by ACL"},
      // Granted, but no plugin of that name / the plugin does not know the command.
      {"plugin:ghost|x", "plugin ghost not found"},
      {"plugin:echo|unknown", "Command unknown not found"},
      // No prefix: an application command, of which there are none.
      {"hello", "Command hello not found"},
      // Not refused by the permission check.
      {"plugin:__KESTRIN_CHANNEL__|fetch", "missing channel id header"},
      // A throwing handler becomes an error answer, without the JSON library's tag.
      {"plugin:echo|throw", "handler blew up"},
      {"plugin:echo|misread", "type must be string, but is object"},
  };
  // Every command is sent as an otherwise valid POST with default headers.
  for (const auto& [command, message] : cases) {
    auto r = send(main_, post(command));
    EXPECT_EQ(r.status, 200) << command;
    EXPECT_EQ(header(r, "Kestrin-Response"), "error") << command;
    EXPECT_EQ(header(r, "Content-Type"), "application/json") << command;
    // The expected body is the message serialized as a JSON string, so its quotes and escapes
    // match the answer's.
    EXPECT_EQ(body(r), nlohmann::json(message).dump()) << command;
  }
  // The game page is refused for everything the table grants.
  EXPECT_EQ(call(main_, "plugin:opener|open_url", R"({"url":"https://x.example"})", kGame),
            (std::pair<std::string, std::string>{
                "error", "\"Command plugin:opener|open_url not allowed by ACL\""}));
}

// A wrong invoke key gets no answer at all, plus exactly one stderr line that names neither the
// expected key nor the one that was sent.
TEST_F(IpcScheme, WrongInvokeKeyIsDroppedWithOneLineNamingNeitherKey) {
  auto request = post("plugin:app|name");
  request.headers.set("Kestrin-Invoke-Key", "zzzzzzzzzzzzzzzzzzzz");
  ::testing::internal::CaptureStderr();
  // This uses request and run_pending directly instead of send, so the test can inspect the future
  // without waiting for an answer that never comes.
  auto future = main_->request("ipc", request);
  // The queued work runs here, so the handler has already logged its line before stderr is read
  // back.
  backend_->run_pending();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // No answer at all: the responder is dropped unused (a broken promise here).
  if (future.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready) {
    EXPECT_THROW(future.get(), std::future_error);
  }
  // Exactly one newline was written, the text mentions "invoke key", and neither key appears in
  // it.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("invoke key"), std::string::npos) << err;
  EXPECT_EQ(err.find(kKey), std::string::npos);
  EXPECT_EQ(err.find("zzzz"), std::string::npos);
}

// The count command takes a u32. A missing key, a string, -1, 1.5 and 4294967296 (2^32) each fail
// with the "invalid args" prefix followed by their own reason. 4294967295, the largest u32,
// succeeds.
TEST_F(IpcScheme, ArgumentConventions) {
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "invalid args `count` for command `count`: command count missing required key count"},
      {R"({"count":"x"})",
       "invalid args `count` for command `count`: invalid type: string \"x\", expected u32"},
      {R"({"count":-1})",
       "invalid args `count` for command `count`: invalid value: integer `-1`, expected u32"},
      {R"({"count":1.5})",
       "invalid args `count` for command `count`: invalid type: floating point `1.5`, expected "
       "u32"},
      {R"({"count":4294967296})",
       "invalid args `count` for command `count`: invalid value: integer `4294967296`, expected "
       "u32"},
      {R"({"count":4294967295})", ""},
  };
  for (const auto& [payload, message] : cases) {
    auto [kind, text] = call(main_, "plugin:echo|count", payload);
    // An empty expected message marks the one row that must succeed.
    if (message.empty()) {
      EXPECT_EQ(kind, "ok");
    } else {
      EXPECT_EQ(kind, "error") << payload;
      EXPECT_EQ(text, nlohmann::json(message).dump()) << payload;
    }
  }
  // "123" sent as octet-stream is a bytes payload rather than JSON. A command that reads a keyed
  // argument therefore fails with the bytes-payload message.
  auto bytes = post("plugin:echo|count", "123");
  bytes.headers.set("Content-Type", "application/octet-stream");
  EXPECT_EQ(
      body(send(main_, bytes)),
      nlohmann::json(
          "invalid args `count` for command `count`: command count expected a value for key count "
          "but the IPC call used a bytes payload")
          .dump());
}

TEST_F(IpcScheme, AnswersMayComeLaterFromAnotherThread) {
  // Only the final result is checked: the caller receives the JSON string "late".
  EXPECT_EQ(call(main_, "plugin:echo|later").second, "\"late\"");
}

TEST_F(IpcScheme, CommandsReceiveTheirPluginsGlobalScope) {
  // A global scope for the echo plugin is set in the table before the call. The scopes command
  // reports no command scopes and that one global entry.
  table_.global_scopes["echo"] = ScopeLists{{{{"url", "https://*"}}}, {}};
  EXPECT_EQ(call(main_, "plugin:echo|scopes").second,
            R"({"command":[],"global":[{"url":"https://*"}]})");
}

// Without the bridge there is no payload store, so resolving a channel argument fails with the
// unmanaged-state error. After rebuilding with the bridge, the same argument resolves to channel
// 7.
TEST_F(BridgeTest, ChannelArgumentsNeedTheBridgesStore) {
  // A shell assembled without the bridge has no payload store: a command that takes a
  // channel fails with the unmanaged-state error instead of sending into nowhere.
  build(false);
  open("main");
  // Builds an Invocation for echo|download from the "main" window by hand, with onEvent set to the
  // channel reference "__CHANNEL__:7", and asks channel_arg to resolve it. The responder ignores
  // any result.
  auto channel_for = [&] {
    auto wv = app_->web_view("main");
    app::BridgeCall call;
    call.command = "plugin:echo|download";
    call.payload = nlohmann::json{{"onEvent", "__CHANNEL__:7"}};
    app::Invocation inv{
        *app_,  std::move(call), "echo", "download",
        "main", "main",          wv,     app::CallResponder([](app::BridgeResult) {}),
        {}};
    return channel_arg(inv, "onEvent");
  };
  auto missing = channel_for();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "state not managed for field `store` on command `download`. You must call "
            "`.manage()` before using this command");

  // The first shell is released before the second is built with the bridge, and "main" is opened
  // again in the new shell.
  app_.reset();
  build(true);
  open("main");
  auto channel = channel_for();
  ASSERT_TRUE(channel) << channel.error().message;
  // The channel's id is the number after the "__CHANNEL__:" prefix.
  EXPECT_EQ((*channel)->id(), 7u);
}

}  // namespace
}  // namespace mv::bridge::test
