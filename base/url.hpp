#pragma once
// WHATWG URL Standard: parsing, serialization, relative resolution and origins.
// Hosts go through domain-to-ASCII (UTS #46) as the standard asks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace mv {

class Url {
 public:
  // Parses `input` against an optional base. Failures carry a message such as
  // "relative URL without a base".
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);
  static Result<Url> parse(std::string_view input, std::string_view base);

  // Full serialization (the "href").
  const std::string& href() const { return href_; }

  // Components as the standard's getters give them, without the decorations the
  // JavaScript API adds: scheme() is "https", not "https:".
  std::string_view scheme() const;
  std::string_view username() const;
  std::string_view password() const;
  // Serialized host ("example.com", "[::1]", "127.0.0.1"); empty when the URL has
  // an empty host; nullopt when it has none.
  std::optional<std::string_view> host() const;
  std::optional<std::uint16_t> port() const;         // nullopt when absent or default
  std::string_view path() const;                     // serialized path
  std::optional<std::string_view> query() const;     // without "?"
  std::optional<std::string_view> fragment() const;  // without "#"
  bool has_opaque_path() const;
  bool is_special() const;

  // The ASCII serialization of the URL's origin: "https://host[:port]" for tuple
  // origins, "null" for opaque ones.
  std::string origin() const;
  // True when both URLs have the same tuple origin (scheme, host, port).
  bool same_origin(const Url& other) const;

  bool operator==(const Url& other) const { return href_ == other.href_; }

 private:
  std::string href_;
  // Offsets into href_ describing each component; filled by the parser.
  std::uint32_t scheme_end_ = 0;  // index of ':'
  std::uint32_t username_begin_ = 0, username_end_ = 0;
  std::uint32_t password_begin_ = 0, password_end_ = 0;
  std::uint32_t host_begin_ = 0, host_end_ = 0;
  bool has_host_ = false;
  std::optional<std::uint16_t> port_;
  std::uint32_t path_begin_ = 0, path_end_ = 0;
  std::optional<std::uint32_t> query_begin_;     // index after '?'
  std::optional<std::uint32_t> fragment_begin_;  // index after '#'
  bool opaque_path_ = false;
  friend class UrlParser;
};

}  // namespace mv
