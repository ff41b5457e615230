#pragma once
// Argument extraction shared by every command handler. Messages are the page-visible
// texts: "invalid args `key` for command `cmd`: reason".
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/invocation.hpp"
#include "base/error.hpp"

namespace mv::app::args {

Error invalid(const Invocation& inv, std::string_view key, const std::string& reason);

// The raw JSON value of `key`, or nullptr when absent. Fails for a bytes payload.
Result<const nlohmann::json*> raw(const Invocation& inv, std::string_view key);

// Reads `key` as T. Required: an absent key fails with "command <cmd> missing required
// key <key>". JSON null counts as absent for optional().
template <class T>
Result<T> required(const Invocation& inv, std::string_view key);
template <class T>
Result<std::optional<T>> optional(const Invocation& inv, std::string_view key);

// The JSON reader's message for a value of the wrong shape, e.g.
// "invalid type: string \"x\", expected u32".
std::string type_mismatch(const nlohmann::json& value, std::string_view expected);

template <class T>
Result<T> convert(const nlohmann::json& value);  // specialised in args.cpp for these:
template <>
Result<bool> convert<bool>(const nlohmann::json&);
template <>
Result<std::int32_t> convert<std::int32_t>(const nlohmann::json&);
template <>
Result<std::uint32_t> convert<std::uint32_t>(const nlohmann::json&);
template <>
Result<std::int64_t> convert<std::int64_t>(const nlohmann::json&);
template <>
Result<std::uint64_t> convert<std::uint64_t>(const nlohmann::json&);
template <>
Result<double> convert<double>(const nlohmann::json&);
template <>
Result<std::string> convert<std::string>(const nlohmann::json&);
template <>
Result<nlohmann::json> convert<nlohmann::json>(const nlohmann::json&);
template <>
Result<std::vector<std::string>> convert<std::vector<std::string>>(const nlohmann::json&);
template <>
Result<std::map<std::string, std::string>> convert<std::map<std::string, std::string>>(
    const nlohmann::json&);

}  // namespace mv::app::args
#include "app/args_inl.hpp"
