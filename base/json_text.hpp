#pragma once
// The texts the shell shows for JSON that has the wrong shape or does not parse. Page
// commands, the updater's settings and manifests all word these alike.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace mv::json_text {

// How a value is named in a type error: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
template <class Json>
std::string describe(const Json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + v.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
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

// "invalid type: string \"x\", expected u32".
template <class Json>
std::string invalid_type(const Json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

// A JSON library exception's text without its "[json.exception.parse_error.101] " tag,
// leaving the reader's own message ("syntax error while parsing value - ...").
std::string untagged(std::string_view what);

}  // namespace mv::json_text
