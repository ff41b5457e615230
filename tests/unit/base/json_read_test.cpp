/*
 * Checks `json_read` limits through both `parse` and `parse_document<nlohmann::ordered_json>`.
 * Nesting up to 128 levels is accepted and deeper nesting is refused. Numbers that overflow a
 * double are refused. Error messages must not carry the nlohmann "[json.exception" prefix. For
 * duplicate keys, the first one met is noted and the later value wins.
 */
#include "base/json_read.hpp"

#include <gtest/gtest.h>

namespace mv {
namespace {

// Builds `depth` openers, then `inner`, then `depth` closers. For example, nested(2, "{\"a\":",
// "}", "1") gives {"a":{"a":1}}.
std::string nested(int depth, const std::string& open = "[", const std::string& close = "]",
                   const std::string& inner = "") {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  s += inner;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(JsonRead, RefusesWhatCannotBeHeldWithThePlainMessage) {
  const std::pair<std::string, std::string> cases[] = {
      {nested(129), "recursion limit exceeded"},
      {nested(129, "{\"a\":", "}", "1"), "recursion limit exceeded"},
      {nested(1000000), "recursion limit exceeded"},
      {"1e400", "number overflow parsing '1e400'"},
      {"[-1e400]", "number overflow parsing '-1e400'"},
      {"{\"a\":1E+999999999999}", "number overflow parsing '1E+999999999999'"},
      {"x", "parse error at line 1, column 1: syntax error while parsing value"},
  };
  for (const auto& [text, message] : cases) {
    for (bool ordered : {false, true}) {
      auto error = ordered ? json_read::parse_document<nlohmann::ordered_json>(text).error()
                           : json_read::parse(text).error();
      // Only the start of the message is compared, so further detail after it is allowed.
      EXPECT_EQ(error.message.substr(0, message.size()), message) << text.substr(0, 30);
      EXPECT_EQ(error.message.find("[json.exception"), std::string::npos) << error.message;
    }
  }
}

TEST(JsonRead, AcceptsUpToTheBoundAndNotesTheFirstDuplicateKey) {
  // 128 levels of objects is the deepest accepted.
  const std::string text = nested(128, "{\"a\":", "}", "1");
  auto deep = json_read::parse(text);
  ASSERT_TRUE(deep) << deep.error().message;
  const nlohmann::json copy = *deep;  // copying an accepted value is safe
  EXPECT_EQ(copy.dump(), text);
  // 1e308 still fits a double, and a 30-digit integer too large for 64 bits must not be reported
  // as an overflow.
  EXPECT_EQ(json_read::parse("[1e308, 123456789012345678901234567890]")->at(0), 1e308);

  auto doc =
      json_read::parse_document<nlohmann::ordered_json>(R"({"a":1,"b":{"c":1,"c":2},"a":3,"b":4})");
  ASSERT_TRUE(doc);
  // The first repeated key met is "c" inside "b", which comes before the second "a", so "c" is the
  // one recorded.
  EXPECT_EQ(doc->duplicate_key, "c");
  // With duplicates, the later value replaces the earlier one.
  EXPECT_EQ(json_read::parse(R"({"a":1,"a":2})")->at("a"), 2);
}

}  // namespace
}  // namespace mv
