/*
 * Converts values from a page call's JSON payload into C++ types for command handlers, with errors
 * that name the key and the command. raw finds the key in the payload, the convert specialisations
 * check shape and range, and invalid wraps a reason into the page-visible invalid-args text. All
 * integer targets share one template that checks the target's range before narrowing.
 */
#include "app/args.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "base/json_text.hpp"

namespace mv::app::args {

namespace {

// Chooses a path by how the JSON value stores its number. A non-negative integer counts as
// unsigned: 4294967296 read as u32 exceeds 4294967295 and fails. A negative one counts as signed:
// -1 read as u32 fails the sign test. Floating values such as 1.5 or 1.0 are neither, so they
// reach the type-mismatch reason.
template <class Int>
Result<Int> integer(const nlohmann::json& v, std::string_view expected) {
  // Unsigned storage is tested first because is_number_integer is also true for it.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
      return fail("invalid value: integer `" + v.dump() + "`, expected " + std::string(expected));
    return static_cast<Int>(u);
  }
  if (v.is_number_integer()) {
    auto s = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<Int>) {
      if (s < 0)
        return fail("invalid value: integer `" + v.dump() + "`, expected " + std::string(expected));
      if (static_cast<std::uint64_t>(s) >
          static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
        return fail("invalid value: integer `" + v.dump() + "`, expected " + std::string(expected));
    } else {
      // Signed targets check both bounds; for i64, the check always passes.
      if (s < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
          s > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
        return fail("invalid value: integer `" + v.dump() + "`, expected " + std::string(expected));
    }
    return static_cast<Int>(s);
  }
  return fail(type_mismatch(v, expected));
}

}  // namespace

Error invalid(const Invocation& inv, std::string_view key, const std::string& reason) {
  return Error("invalid args `" + std::string(key) + "` for command `" + inv.command +
               "`: " + reason);
}

// There are three outcomes: an error for a bytes payload, null when the key is absent, or a
// pointer into inv.call's payload that is valid as long as the call is.
Result<const nlohmann::json*> raw(const Invocation& inv, std::string_view key) {
  const auto* json = std::get_if<nlohmann::json>(&inv.call.payload);
  if (!json)
    return std::unexpected(invalid(inv, key,
                                   "command " + inv.command + " expected a value for key " +
                                       std::string(key) +
                                       " but the IPC call used a bytes payload"));
  // A payload that is not an object, such as an array, is treated as a missing key rather than an
  // error.
  if (!json->is_object()) return nullptr;
  auto it = json->find(key);
  if (it == json->end()) return nullptr;
  return &*it;
}

std::string type_mismatch(const nlohmann::json& value, std::string_view expected) {
  return json_text::invalid_type(value, expected);
}

template <>
Result<bool> convert<bool>(const nlohmann::json& v) {
  if (!v.is_boolean()) return fail(type_mismatch(v, "a boolean"));
  return v.get<bool>();
}

template <>
Result<std::int32_t> convert<std::int32_t>(const nlohmann::json& v) {
  return integer<std::int32_t>(v, "i32");
}

template <>
Result<std::uint32_t> convert<std::uint32_t>(const nlohmann::json& v) {
  return integer<std::uint32_t>(v, "u32");
}

template <>
Result<std::int64_t> convert<std::int64_t>(const nlohmann::json& v) {
  return integer<std::int64_t>(v, "i64");
}

template <>
Result<std::uint64_t> convert<std::uint64_t>(const nlohmann::json& v) {
  return integer<std::uint64_t>(v, "u64");
}

template <>
Result<double> convert<double>(const nlohmann::json& v) {
  // Integers are accepted as well and converted, so 3 reads as 3.0.
  if (!v.is_number()) return fail(type_mismatch(v, "f64"));
  return v.get<double>();
}

template <>
Result<std::string> convert<std::string>(const nlohmann::json& v) {
  if (!v.is_string()) return fail(type_mismatch(v, "a string"));
  return v.get<std::string>();
}

template <>
Result<nlohmann::json> convert<nlohmann::json>(const nlohmann::json& v) {
  // The value is passed through unchecked, null included.
  return v;
}

template <>
Result<std::vector<std::string>> convert<std::vector<std::string>>(const nlohmann::json& v) {
  if (!v.is_array()) return fail(type_mismatch(v, "a sequence"));
  std::vector<std::string> out;
  for (const auto& e : v) {
    // The first non-string element fails the whole list, and the reason describes that element,
    // not the array.
    if (!e.is_string()) return fail(type_mismatch(e, "a string"));
    out.push_back(e.get<std::string>());
  }
  return out;
}

template <>
Result<std::map<std::string, std::string>> convert<std::map<std::string, std::string>>(
    const nlohmann::json& v) {
  if (!v.is_object()) return fail(type_mismatch(v, "a map"));
  std::map<std::string, std::string> out;
  for (const auto& [k, e] : v.items()) {
    // As with lists, one non-string value fails the whole map.
    if (!e.is_string()) return fail(type_mismatch(e, "a string"));
    out.emplace(k, e.get<std::string>());
  }
  return out;
}

}  // namespace mv::app::args
