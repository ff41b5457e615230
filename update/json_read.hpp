#pragma once
// Strict JSON reading shared by the updater's settings and manifest readers: duplicate
// keys are detected, nesting is bounded (the shared reader of base/), and type errors are
// worded the same everywhere.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json_read.hpp"
#include "base/json_text.hpp"

namespace mv::update::json_read {

using Json = nlohmann::ordered_json;

using mv::json_read::kMaxDepth;
using Document = mv::json_read::Document<Json>;

// Parses `text` as one JSON document. Syntax errors and excessive nesting fail with the
// reader's message; duplicate keys are reported in the result, not refused here.
inline Result<Document> parse(std::string_view text) {
  return mv::json_read::parse_document<Json>(text);
}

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