#pragma once
// Small text helpers of the bridge's decoders.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace mv::bridge {

// Characters 0x20 to 0x7E and tab.
bool is_visible_ascii(std::string_view text);

// Percent-decodes `text`; invalid UTF-8 in the result becomes U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// "type/subtype" of a media type, lower-cased; nullopt when it does not parse.
std::optional<std::string> media_type_essence(std::string_view text);

}  // namespace mv::bridge