#pragma once
// Strict JSON reading shared by the updater's settings and manifest readers: duplicate
// keys are detected, nesting is bounded, and type errors are worded the same everywhere.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json_text.hpp"

namespace mv::update::json_read {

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

template <class J>
Error invalid_type(const J& v, std::string_view expected) {
  return Error(json_text::invalid_type(v, expected));
}

inline Error missing_field(std::string_view name) {
  return Error("missing field `" + std::string(name) + "`");
}

inline Error duplicate_field(std::string_view name) {
  return Error("duplicate field `" + std::string(name) + "`");
}

}  // namespace mv::update::json_read