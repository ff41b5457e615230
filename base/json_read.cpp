#include "base/json_read.hpp"

#include <set>
#include <vector>

#include "base/json_text.hpp"

namespace mv::json_read {
namespace {

struct TooDeep {};

template <class Json>
Result<Document<Json>> read(std::string_view text, bool track_keys) {
  Document<Json> doc;
  // One entry per open container; arrays get an entry too so that the stack depth is
  // the nesting depth.
  std::vector<std::set<std::string>> open;
  auto callback = [&](int, typename Json::parse_event_t event, Json& parsed) {
    using E = typename Json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start:
        if (open.size() >= static_cast<std::size_t>(kMaxDepth)) throw TooDeep{};
        open.emplace_back();
        break;
      case E::object_end:
      case E::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case E::key:
        if (track_keys && !open.empty() &&
            !open.back().insert(parsed.template get<std::string>()).second && !doc.duplicate_key) {
          doc.duplicate_key = parsed.template get<std::string>();
        }
        break;
      case E::value:
        break;
    }
    return true;
  };
  try {
    doc.value = Json::parse(text.begin(), text.end(), callback);
  } catch (const TooDeep&) {
    return fail("recursion limit exceeded");
  } catch (const std::exception& e) {
    // Syntax errors, and numbers out of range ("1e400"), which the library reports as
    // another kind of exception.
    return fail(json_text::untagged(e.what()));
  }
  return doc;
}

}  // namespace

template <class Json>
Result<Document<Json>> parse_document(std::string_view text) {
  return read<Json>(text, true);
}

template Result<Document<nlohmann::json>> parse_document(std::string_view);
template Result<Document<nlohmann::ordered_json>> parse_document(std::string_view);

Result<nlohmann::json> parse(std::string_view text) {
  auto doc = read<nlohmann::json>(text, false);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return std::move(doc->value);
}

}  // namespace mv::json_read
