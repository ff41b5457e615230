#pragma once
// The one bounded JSON reader for text the shell did not write itself: pages, frames,
// update manifests. Nesting is bounded, every failure is a plain message (never an
// exception, never the library's "[json.exception...]" tag), and numbers the reader
// cannot hold are refused like any other malformed input.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace mv::json_read {

// Deeper documents are refused with "recursion limit exceeded": copying and printing
// JSON values recurse, so hostile input must not be able to exhaust the stack of the
// thread that handles it. Accepted values are therefore also safe to copy and destroy.
inline constexpr int kMaxDepth = 128;

template <class Json>
struct Document {
  Json value;
  // The first key, in document order, that appeared twice in one object.
  std::optional<std::string> duplicate_key;
};

// Parses `text` as one JSON document and notes the first duplicate key. Defined for
// nlohmann::json and nlohmann::ordered_json.
template <class Json>
Result<Document<Json>> parse_document(std::string_view text);

// Parses `text` as one JSON document; duplicate keys keep the last value.
Result<nlohmann::json> parse(std::string_view text);

}  // namespace mv::json_read
