// The message route: texts in through the web view's message channel, answers out as
// evaluated scripts.
#include "fixture.hpp"

namespace mv::bridge::test {
namespace {

// The prefix of every script that delivers a result. Its first argument is the callback id: 1 for
// success and 2 for failure, as message() sets them.
constexpr const char* kRun = "window.__KESTRIN_INTERNALS__.runCallback(";

class MessageRoute : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    build();
    main_ = open("main");
  }

  // Builds a message with callback id 1, error id 2 and the fixture's invoke key.
  // options.customProtocolIpcBlocked is added only when blocked has a value. headers go under
  // options.headers when given, which creates options even if blocked is empty.
  static std::string message(const std::string& cmd, const nlohmann::json& payload,
                             std::optional<bool> blocked, nlohmann::json headers = nullptr) {
    nlohmann::json m{{"cmd", cmd},
                     {"callback", 1},
                     {"error", 2},
                     {"payload", payload},
                     {"__KESTRIN_INVOKE_KEY__", kKey}};
    if (blocked) m["options"] = {{"customProtocolIpcBlocked", *blocked}};
    if (!headers.is_null()) m["options"]["headers"] = headers;
    return m.dump();
  }

  // Posts `text` from a document at `url` and returns the one script it produced.
  std::string answer(const std::string& text, const std::string& url = kLocal + "/index.html") {
    // Earlier scripts are cleared first, so the script returned belongs to this message alone.
    main_->clear_scripts();
    main_->post_message(url, text);
    EXPECT_TRUE(main_->wait_for_scripts(1));
    auto scripts = main_->scripts();
    EXPECT_EQ(scripts.size(), 1u);
    // An empty string is returned when no script arrived, so the comparison fails instead of
    // reading an empty list.
    return scripts.empty() ? "" : scripts.front();
  }

  std::shared_ptr<platform::headless::HeadlessWebView> main_;
};

TEST_F(MessageRoute, ResultForms) {
  // A scalar always arrives through a direct runCallback.
  EXPECT_EQ(answer(message("plugin:echo|echo", 42, false)), std::string(kRun) + "1, 42)");
  // For a scalar, blocking the scheme route changes nothing.
  EXPECT_EQ(answer(message("plugin:echo|echo", 42, true)), std::string(kRun) + "1, 42)");
  // Small objects and arrays look the same either way.
  EXPECT_EQ(answer(message("plugin:echo|echo", {1, 2}, std::nullopt)),
            std::string(kRun) + "1, [1,2])");

  // A large array goes through the channel form (the store) only when the scheme route
  // was not blocked.
  const nlohmann::json big = nlohmann::json::array({std::string(9000, 'a')});
  // With 9000 characters and the scheme route not blocked, the answer is stored. The page is then
  // told to fetch it through the channel command with an id, and to pass the response to callback
  // 1.
  const std::string stored = answer(message("plugin:echo|echo", big, false));
  EXPECT_TRUE(stored.starts_with(
      "window.__KESTRIN_INTERNALS__.invoke('plugin:__KESTRIN_CHANNEL__|fetch', null, "
      "{ headers: { 'Kestrin-Channel-Id': '"))
      << stored;
  EXPECT_TRUE(
      stored.ends_with("' } }).then((response) => window.__KESTRIN_INTERNALS__.runCallback(1, "
                       "response)).catch(console.error)"))
      << stored;
  // With the scheme route blocked, the same large array is written inline into runCallback.
  EXPECT_EQ(answer(message("plugin:echo|echo", big, true)),
            std::string(kRun) + "1, " + big.dump() + ")");

  // Bytes: an ArrayBuffer through the channel form, else a JSON array of numbers.
  EXPECT_EQ(answer(message("plugin:echo|bytes", nullptr, false)),
            std::string(kRun) + "1, new Uint8Array([1,2,3]).buffer)");
  // With the scheme route blocked, bytes arrive as a JSON array of numbers instead of an
  // ArrayBuffer.
  EXPECT_EQ(answer(message("plugin:echo|bytes", nullptr, true)), std::string(kRun) + "1, [1,2,3])");

  // Failures go to the error callback as JSON.
  EXPECT_EQ(answer(message("plugin:app|name", {}, true), "https://game.example/play"),
            std::string(kRun) + "2, \"Command plugin:app|name not allowed by ACL\")");
}

// A result this long is delivered as JSON.parse of a single-quoted literal rather than as an
// inline value.
TEST_F(MessageRoute, LongJsonIsPassedThroughJsonParseWithEscapes) {
  const nlohmann::json payload = {{"text", "it's a \\ " + std::string(11000, 'x')}};
  const std::string script = answer(message("plugin:echo|echo", payload, true));
  std::string escaped;
  // Builds the expected literal: each backslash and each apostrophe in the dump gets a backslash
  // in front of it.
  for (char c : payload.dump()) {
    if (c == '\\' || c == '\'') escaped += '\\';
    escaped += c;
  }
  EXPECT_EQ(script, std::string(kRun) + "1, JSON.parse('" + escaped + "'))");
}

// A stored result can be fetched once. The first fetch returns it inline, and the second finds
// nothing and answers "data not found" on the error callback.
TEST_F(MessageRoute, FetchResultsAreNeverSentThroughAChannel) {
  const nlohmann::json big = nlohmann::json::array({std::string(9000, 'a')});
  const std::string stored = answer(message("plugin:echo|echo", big, false));
  // 23 is the length of "'Kestrin-Channel-Id': '", so start points at the id's first character,
  // and the id runs up to the next quote.
  const auto start = stored.find("'Kestrin-Channel-Id': '") + 23;
  const std::string id = stored.substr(start, stored.find('\'', start) - start);

  EXPECT_EQ(
      answer(message(std::string(kFetchCommand), nullptr, false, {{"Kestrin-Channel-Id", id}})),
      std::string(kRun) + "1, " + big.dump() + ")");
  EXPECT_EQ(
      answer(message(std::string(kFetchCommand), nullptr, false, {{"Kestrin-Channel-Id", id}})),
      std::string(kRun) + "2, \"data not found\")");
}

// A message that does not decode yields only a console.error script with the reason. Each missing
// required field is named, as is a callback given as a string.
TEST_F(MessageRoute, UndecodableMessagesGetConsoleErrorOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"x", "line 1, column 1"},
      {R"({"callback":1,"error":2,"payload":{},"__KESTRIN_INVOKE_KEY__":"k"})",
       "missing field `cmd`"},
      {R"({"cmd":"x","error":2,"payload":{},"__KESTRIN_INVOKE_KEY__":"k"})",
       "missing field `callback`"},
      {R"({"cmd":"x","callback":1,"payload":{},"__KESTRIN_INVOKE_KEY__":"k"})",
       "missing field `error`"},
      {R"({"cmd":"x","callback":1,"error":2,"__KESTRIN_INVOKE_KEY__":"k"})",
       "missing field `payload`"},
      {R"({"cmd":"x","callback":1,"error":2,"payload":{}})",
       "missing field `__KESTRIN_INVOKE_KEY__`"},
      {R"({"cmd":"x","callback":"1","error":2,"payload":{},"__KESTRIN_INVOKE_KEY__":"k"})",
       "invalid type: string \\\"1\\\", expected u32"},
  };
  for (const auto& [text, fragment] : cases) {
    const std::string script = answer(text);
    // Only a fragment is checked. In the last row the quotes appear backslash-escaped because the
    // reason sits inside a JSON string.
    EXPECT_TRUE(script.starts_with("console.error(\"")) << script;
    EXPECT_NE(script.find(fragment), std::string::npos) << script;
  }
  // `options` may be absent.
  EXPECT_EQ(answer(message("plugin:app|version", {}, std::nullopt)),
            std::string(kRun) + "1, \"0.1.0\")");
}

TEST_F(MessageRoute, HostileJsonGetsTheConsoleErrorAndCallsGoOn) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const auto with_payload = [](const std::string& payload) {
    return R"({"cmd":"plugin:echo|echo","callback":1,"error":2,"__KESTRIN_INVOKE_KEY__":")" +
           std::string(kKey) + R"(","payload":)" + payload + "}";
  };
  const std::pair<std::string, std::string> cases[] = {
      {nested(100000), "recursion limit exceeded"},
      {with_payload(nested(100000)), "recursion limit exceeded"},
      {with_payload(nested(128)), "recursion limit exceeded"},  // the message adds a level
      {with_payload("1e400"), "number overflow parsing '1e400'"},
      {with_payload("-1e400"), "number overflow parsing '-1e400'"},
      {with_payload("[1e999999999]"), "number overflow parsing '1e999999999'"},
  };
  // Each hostile text yields console.error with the reader's message as a JSON string. The first
  // 80 characters label a failure.
  for (const auto& [text, message] : cases)
    EXPECT_EQ(answer(text), "console.error(" + nlohmann::json(message).dump() + ")")
        << text.substr(0, 80);
  // Within the bound the payload arrives whole; a library exception in a handler reaches
  // the page without the library's tag.
  EXPECT_EQ(answer(with_payload(nested(127))), std::string(kRun) + "1, " + nested(127) + ")");
  // A library exception raised in a handler reaches the error callback as its bare message.
  EXPECT_EQ(answer(message("plugin:echo|misread", 5, true)),
            std::string(kRun) + "2, \"type must be string, but is number\")");
}

// The origin comes from the sending document's URL, so a network URL is refused even though the
// page is otherwise local.
TEST_F(MessageRoute, TheSendingDocumentDecidesTheOrigin) {
  // The top page is local but an iframe from the network sent this message.
  EXPECT_EQ(answer(message("plugin:app|name", {}, true), "https://ads.example/frame.html"),
            std::string(kRun) + "2, \"Command plugin:app|name not allowed by ACL\")");
  // A local URL with a deeper path and a query is still the local origin and is allowed.
  EXPECT_EQ(answer(message("plugin:app|name", {}, true), kLocal + "/deep/page?x=1"),
            std::string(kRun) + "1, \"Marrowvale Online\")");
}

TEST_F(MessageRoute, WrongKeyProducesNoScript) {
  nlohmann::json m = nlohmann::json::parse(message("plugin:app|name", {}, true));
  m["__KESTRIN_INVOKE_KEY__"] = "wrong";
  ::testing::internal::CaptureStderr();
  main_->post_message(kLocal, m.dump());
  // Pending work runs before the checks, so the missing script is not just a matter of timing.
  backend_->run_pending();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("invoke key"), std::string::npos);
  EXPECT_TRUE(main_->scripts().empty());
}

}  // namespace
}  // namespace mv::bridge::test
