/*
 * Implements required and optional on top of raw and convert, wrapping each conversion reason in
 * the invalid-args message.
 */
#pragma once

namespace mv::app::args {

template <class T>
Result<T> required(const Invocation& inv, std::string_view key) {
  auto v = raw(inv, key);
  if (!v) return std::unexpected(v.error());
  if (*v == nullptr)
    return std::unexpected(
        invalid(inv, key, "command " + inv.command + " missing required key " + std::string(key)));
  auto c = convert<T>(**v);
  // Only the conversion reason is wrapped here; raw's bytes-payload error already carries the
  // wrapper.
  if (!c) return std::unexpected(invalid(inv, key, c.error().message));
  return c;
}

template <class T>
Result<std::optional<T>> optional(const Invocation& inv, std::string_view key) {
  auto v = raw(inv, key);
  if (!v) return std::unexpected(v.error());
  // Absent keys and null both give an empty optional, whereas required hands null on to convert.
  if (*v == nullptr || (*v)->is_null()) return std::optional<T>{};
  auto c = convert<T>(**v);
  if (!c) return std::unexpected(invalid(inv, key, c.error().message));
  return std::optional<T>(std::move(*c));
}

}  // namespace mv::app::args
