#pragma once
// Strict JSON reading shared by the updater's settings and manifest readers: duplicate
// keys are detected, nesting is bounded, and type errors are worded the same everywhere.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace mv::json_read {

using Json = nlohmann::ordered_json;

// Deeper documents are refused: copying and printing JSON values recurse, so a hostile
// document must not be able to exhaust the stack of the thread that handles it.
inline constexpr int kMaxDepth = 128;

struct Document {
  Json value;
  // The first key, in document order, that appeared twice in one object.
  std::optional<std::string> duplicate_key;
};

// Parses `text` as one JSON document. Syntax errors and excessive nesting fail with the
// reader's message; duplicate keys are reported in the result, not refused here.
Result<Document> parse(std::string_view text);

// "integer `5`", "string \"x\"", "map", ... as used in "invalid type: ..." messages.
template <class J>
std::string describe(const J& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (v.template get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: {
      const char* kind = v.is_number_float() ? "floating point `" : "integer `";
      return kind + v.dump() + "`";
    }
    case nlohmann::json::value_t::string:
      return "string " + v.dump();
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

template <class J>
Error invalid_type(const J& v, std::string_view expected) {
  return Error("invalid type: " + describe(v) + ", expected " + std::string(expected));
}

inline Error missing_field(std::string_view name) {
  return Error("missing field `" + std::string(name) + "`");
}

inline Error duplicate_field(std::string_view name) {
  return Error("duplicate field `" + std::string(name) + "`");
}

}  // namespace mv::json_read
