/*
 * Parses JSON through nlohmann's callback parser while keeping one key set per open container, so
 * the first key repeated inside the same object is recorded in the result. Nesting past kMaxDepth
 * is refused by throwing out of the callback.
 */
#include "update/json_read.hpp"

#include <set>
#include <vector>

namespace mv::update::json_read {
namespace {

struct TooDeep {};

}  // namespace

Result<Document> parse(std::string_view text) {
  Document doc;
  // One entry per open container; arrays get an entry too so that the stack depth is
  // the nesting depth.
  std::vector<std::set<std::string>> open;
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        // The check runs before the push, so with a limit of 2 the text [[[ fails at its third
        // bracket, when two containers are already open.
        if (open.size() >= static_cast<std::size_t>(kMaxDepth)) throw TooDeep{};
        open.emplace_back();
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second &&
            !doc.duplicate_key) {
          doc.duplicate_key = parsed.get<std::string>();
        }
        break;
      case Json::parse_event_t::value:
        break;
    }
    // Returning true keeps every element in the parsed value.
    return true;
  };
  try {
    doc.value = Json::parse(text.begin(), text.end(), callback);
  } catch (const TooDeep&) {
    return fail("recursion limit exceeded");
  } catch (const Json::exception& e) {
    return fail(json_text::untagged(e.what()));
  }
  return doc;
}

}  // namespace mv::update::json_read
