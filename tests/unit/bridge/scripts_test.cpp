/*
 * Unit tests for the bridge's script-building and text helpers. They cover when json_argument
 * wraps JSON in a JSON.parse call, how bytes are encoded as a decimal array, and how channel
 * strings are parsed. They also cover how the pending-payload store hands out ids, whether a
 * callback payload is inlined or stored, the rules for event names and listener targets, and
 * percent-decoding and media-type parsing. Each test calls one helper with hand-built input and
 * compares exact strings.
 */
#include "bridge/scripts.hpp"

#include <gtest/gtest.h>

#include "bridge/channel.hpp"
#include "bridge/events.hpp"
#include "bridge/text.hpp"

namespace mv::bridge {
namespace {

// Precondition: total is at least 2. For example, array_of(10) is "[" followed by eight fill
// characters and "]".
std::string array_of(std::size_t total, char fill = '1') {
  // "[" + fill... + "]" of exactly `total` bytes.
  return "[" + std::string(total - 2, fill) + "]";
}

TEST(JsonArgument, LongObjectsAndArraysGoThroughJsonParse) {
  // 10240 bytes stays a raw literal while 10241 is wrapped, so for arrays the wrapping threshold
  // falls between these two sizes.
  EXPECT_EQ(json_argument(array_of(10240)), array_of(10240));
  EXPECT_EQ(json_argument(array_of(10241)), "JSON.parse('" + array_of(10241) + "')");
  const std::string long_string = "\"" + std::string(20000, 'a') + "\"";
  // A 20002-byte JSON string stays raw although it is longer than the threshold, because only
  // objects and arrays are wrapped.
  EXPECT_EQ(json_argument(long_string), long_string) << "only objects and arrays";

  // Backslashes and single quotes are escaped inside the literal.
  std::string text = R"({"k":"it's \"q\" \\"})" + std::string(10300, ' ');
  text.back() = '}';
  text[text.size() - 2] = ' ';
  const std::string arg = json_argument(text);
  ASSERT_TRUE(arg.starts_with("JSON.parse('{\"k\":\"it\\'s \\\\\"q\\\\\" \\\\\\\\\"}"));
  EXPECT_TRUE(arg.ends_with("')"));
}

TEST(JsonArgument, FallsBackToPlainTextAboveTheLimit) {
  const std::string text = array_of(20000);
  // The second argument caps the length of the wrapped form. The wrapper adds 12 characters for
  // JSON.parse(' and 2 for '), so a 20000-byte text needs 20014: a limit of 20014 still wraps it,
  // and 20013 returns the text unwrapped.
  EXPECT_EQ(json_argument(text, 20000 + 14), "JSON.parse('" + text + "')");
  EXPECT_EQ(json_argument(text, 20000 + 13), text);
  // Every escaped character counts toward the limit.
  const std::string quoted = "[\"" + std::string(20000, '\'') + "\"]";
  std::string expected = "JSON.parse('[\"";
  for (int i = 0; i < 20000; ++i) expected += "\\'";
  expected += "\"]')";
  // Each of the 20000 apostrophes grows to two characters, so the limit applies to the escaped
  // result rather than to the input's length.
  EXPECT_EQ(json_argument(quoted, expected.size()), expected);
  EXPECT_EQ(json_argument(quoted, expected.size() - 1), quoted);
}

TEST(BytesJson, EveryByteValueAsItsDecimalNumber) {
  EXPECT_EQ(bytes_json({}), "[]");
  EXPECT_EQ(bytes_json({0, 9, 10, 99, 100, 101, 110, 255}), "[0,9,10,99,100,101,110,255]");
  // Covers all 256 values, each written in plain decimal with no padding and with commas only
  // between entries.
  std::vector<std::uint8_t> all(256);
  std::string expected = "[";
  for (unsigned v = 0; v < 256; ++v) {
    all[v] = static_cast<std::uint8_t>(v);
    expected += (v ? "," : "") + std::to_string(v);
  }
  EXPECT_EQ(bytes_json(all), expected + "]");
}

TEST(JsonArgument, LineBreaksCannotEndTheLiteral) {
  std::string text = "[\n" + std::string(11000, '1') + "\r\n]";
  // A raw newline or carriage return would end a single-quoted JavaScript string, so both are
  // written as the escape sequences \n and \r.
  EXPECT_EQ(json_argument(text), "JSON.parse('[\\n" + std::string(11000, '1') + "\\r\\n]')");
}

TEST(ChannelStrings, PrefixAndUnsignedId) {
  // After the "__CHANNEL__:" prefix, the id must be an unsigned 32-bit decimal. A leading + is
  // accepted and 4294967295 is the largest id.
  EXPECT_EQ(parse_channel_string("__CHANNEL__:42").value(), 42u);
  EXPECT_EQ(parse_channel_string("__CHANNEL__:+7").value(), 7u);
  EXPECT_EQ(parse_channel_string("__CHANNEL__:4294967295").value(), 4294967295u);
  // A wrong prefix gives a different message from a bad number. Overflow, a minus sign, no digits
  // and trailing characters all fail as "invalid channel ID".
  EXPECT_EQ(parse_channel_string("CHANNEL:1").error().message, "invalid channel string");
  EXPECT_EQ(parse_channel_string("__CHANNEL__:4294967296").error().message, "invalid channel ID");
  EXPECT_EQ(parse_channel_string("__CHANNEL__:-1").error().message, "invalid channel ID");
  EXPECT_EQ(parse_channel_string("__CHANNEL__:").error().message, "invalid channel ID");
  EXPECT_EQ(parse_channel_string("__CHANNEL__:1 ").error().message, "invalid channel ID");
}

TEST(PendingPayloadStore, IdsSkipEntriesStillPresentAndTakeRemoves) {
  PendingPayloadStore store;
  // In a fresh store, ids start at 0: the ASSERTs below confirm that a is 0 and b is 1.
  const auto a = store.put(JsonText{"1"});
  const auto b = store.put(JsonText{"2"});
  EXPECT_NE(a, b);
  ASSERT_TRUE(store.take(a));
  EXPECT_FALSE(store.take(a)) << "an entry is removed when fetched";
  // Run the counter round past 2^32 - 1: it wraps to 0 and skips `b` and the other
  // ids still present, handing out each free id once.
  store.set_next_id_for_test(0xFFFFFFFEu);
  const auto top = store.put(JsonText{"top"});
  EXPECT_EQ(top, 0xFFFFFFFEu);
  std::vector<std::uint32_t> ids;
  // put takes bytes as well as JSON text, and both share one id counter.
  for (int i = 0; i < 4; ++i) ids.push_back(store.put(platform::Bytes{1}));
  ASSERT_EQ(a, 0u);
  ASSERT_EQ(b, 1u);
  // 0 was fetched and is free again; 1 (`b`) and 0xFFFFFFFE are still waiting.
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0xFFFFFFFFu, 0, 2, 3}));
  EXPECT_EQ(std::get<JsonText>(*store.take(b)).text, "2");
  EXPECT_EQ(std::get<JsonText>(*store.take(top)).text, "top");
  // Six entries were waiting (b, top and the four new ones); taking b and top leaves 4.
  EXPECT_EQ(store.size(), 4u);
}

TEST(DirectDelivery, SizesDecideInlineOrStore) {
  PendingPayloadStore store;
  // Small JSON is passed straight to runCallback, and bytes become a Uint8Array built from their
  // decimal list, handed over as its buffer.
  EXPECT_EQ(direct_delivery_script(store, 9, JsonText{"[1,2]"}),
            "window.__KESTRIN_INTERNALS__.runCallback(9, [1,2])");
  EXPECT_EQ(direct_delivery_script(store, 9, platform::Bytes{1, 2, 255}),
            "window.__KESTRIN_INTERNALS__.runCallback(9, new Uint8Array([1,2,255]).buffer)");
  EXPECT_EQ(store.size(), 0u);
  // An 8192-byte array is stored instead of inlined. As the store's first entry it gets id 0,
  // which the script sends in the Kestrin-Channel-Id header, so the page fetches the payload and
  // passes the response to the callback.
  const auto stored = direct_delivery_script(store, 9, JsonText{array_of(8192)});
  EXPECT_EQ(
      stored,
      "window.__KESTRIN_INTERNALS__.invoke('plugin:__KESTRIN_CHANNEL__|fetch', null, { headers: { "
      "'Kestrin-Channel-Id': '0' } }).then((response) => "
      "window.__KESTRIN_INTERNALS__.runCallback(9, "
      "response)).catch(console.error)");
  EXPECT_EQ(store.size(), 1u);
}

TEST(EventNames, LettersDigitsAndFourMarks) {
  // The empty name and letters from any script are accepted, together with the marks - _ / : ; a
  // space, quote, backslash, dot, control character, invalid byte or emoji is refused.
  for (const char* ok : {"", "kestrin://window-created", "a_b/c:d-e", "เกม1", "Événement", "数据"})
    EXPECT_TRUE(is_valid_event_name(ok)) << ok;
  for (const char* bad : {"has space", "quote'", "back\\slash", "dot.name", "new\nline",
                          "\xE2\x80\xA8", "\xFF", "emoji\xF0\x9F\x98\x80"})
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

TEST(ListenerTargets, EmissionsReachSameKindAndLabelAndAnyListeners) {
  using K = ListenerTarget::Kind;
  const ListenerTarget any{K::Any, ""}, app{K::App, ""}, main_window{K::Window, "main"},
      main_webview{K::Webview, "main"}, any_main{K::AnyLabel, "main"},
      other_window{K::Window, "other"};
  // The receiver is the listener and the argument is the emission's target. An emission without a
  // target reaches every listener, and an Any listener receives everything.
  EXPECT_TRUE(main_window.receives(std::nullopt));
  EXPECT_TRUE(any.receives(ListenerTarget{K::Window, "x"}));
  EXPECT_TRUE(main_window.receives(main_window));
  // Otherwise both kind and label must match, so a different label or a webview of the same name
  // is missed.
  EXPECT_FALSE(main_window.receives(other_window));
  EXPECT_FALSE(main_window.receives(main_webview));
  // AnyLabel matches by label alone, whichever side it is on, but an App listener does not receive
  // a Window emission.
  EXPECT_TRUE(main_window.receives(any_main));
  EXPECT_TRUE(any_main.receives(main_webview));
  EXPECT_FALSE(app.receives(main_window));
  EXPECT_TRUE(app.receives(app));

  // Unknown kinds and a Window without a label are refused with messages that name the problem,
  // and a valid target converts back to identical JSON.
  EXPECT_EQ(ListenerTarget::from_json({{"kind", "Nope"}}).error().message,
            "unknown variant `Nope`, expected one of `Any`, `App`, `AnyLabel`, `Window`, "
            "`Webview`, `WebviewWindow`");
  EXPECT_EQ(ListenerTarget::from_json({{"kind", "Window"}}).error().message,
            "missing field `label`");
  EXPECT_EQ(ListenerTarget::from_json({{"kind", "Window"}, {"label", "main"}})->to_json(),
            (nlohmann::json{{"kind", "Window"}, {"label", "main"}}));
}

TEST(Text, PercentDecodingReplacesInvalidUtf8) {
  EXPECT_EQ(percent_decode_lossy("plugin%3Aopener%7Copen_url"), "plugin:opener|open_url");
  // Bytes that do not form valid UTF-8 after decoding become the replacement character U+FFFD.
  EXPECT_EQ(percent_decode_lossy("a%FFb"),
            "a\xEF\xBF\xBD"
            "b");
  // A complete three-byte escape decodes, while a malformed escape such as %zz and a truncated %4
  // at the end are kept as literal text.
  EXPECT_EQ(percent_decode_lossy("%E0%B8%81%zz%4"), "\xE0\xB8\x81%zz%4");
  // A truncated multi-byte sequence becomes a single replacement character, and the byte after it
  // is kept.
  EXPECT_EQ(utf8_lossy("\xE2\x82"
                       "A"),
            "\xEF\xBF\xBD"
            "A");
}

TEST(Text, MediaTypes) {
  EXPECT_EQ(media_type_essence("application/json").value(), "application/json");
  // The essence is the type and subtype in lower case with parameters dropped; quoted and unquoted
  // parameter values are both accepted.
  EXPECT_EQ(media_type_essence("Application/JSON; charset=\"utf-8\"").value(), "application/json");
  EXPECT_EQ(media_type_essence("text/plain;charset=UTF-8").value(), "text/plain");
  for (const char* bad :
       {"", "json", "/json", "application/", "a b/c", "text/plain; charset", "a/b; x=\"open"})
    EXPECT_FALSE(media_type_essence(bad)) << bad;
}

}  // namespace
}  // namespace mv::bridge
