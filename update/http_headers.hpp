#pragma once
// Request header lists and the rules the check and the download apply to them.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/http_client.hpp"

namespace mv::update {

using sys::find_header;
using sys::HeaderList;
using sys::HttpHeader;
using sys::same_header_name;

inline constexpr std::string_view kUpdaterUserAgent = "kestrin-plugin-updater/2.13.1";

// RFC 9110 token characters, at least one.
bool is_valid_header_name(std::string_view name);
// Tab, visible ASCII, space and obs-text; no control characters (CR and LF above all).
bool is_valid_header_value(std::string_view value);

// Validates the pairs; a later pair with the same name replaces the earlier one.
Result<HeaderList> merge_headers_replacing(const HeaderList& pairs);
// Validates the pairs; every pair is kept, in order.
Result<HeaderList> merge_headers_appending(const HeaderList& pairs);
// Adds Accept with `accept` and the updater's User-Agent unless the list names them.
HeaderList with_default_headers(HeaderList headers, std::string_view accept);

}  // namespace mv::update