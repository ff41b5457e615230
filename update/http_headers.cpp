/*
 * Validates request header lists and fills in defaults. The check and the download run
 * caller-supplied pairs through one of the two merge functions, which fail on the first invalid
 * pair, and with_default_headers then adds Accept and User-Agent where the list lacks them.
 */
#include "update/http_headers.hpp"

#include <algorithm>
#include <cctype>

namespace mv::update {
namespace {

bool is_tchar(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

Result<void> validate(const HttpHeader& h) {
  // The name is tested first, so a pair bad in both reports the name error.
  if (!is_valid_header_name(h.name)) return fail("invalid HTTP header name");
  if (!is_valid_header_value(h.value)) return fail("failed to parse header value");
  return {};
}

}  // namespace

bool is_valid_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return is_tchar(static_cast<unsigned char>(c));
  });
}

bool is_valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up pass, so UTF-8 text is accepted; CR, LF, NUL and DEL are not.
    return c == '\t' || (c >= 0x20 && c != 0x7f);
  });
}

Result<HeaderList> merge_headers_replacing(const HeaderList& pairs) {
  HeaderList out;
  for (const auto& pair : pairs) {
    if (auto ok = validate(pair); !ok) return std::unexpected(ok.error());
    // Example: [X:1, Y:2, X:3] becomes [Y:2, X:3]; the later pair takes the end position, not the
    // earlier one's place.
    std::erase_if(out, [&](const HttpHeader& h) { return same_header_name(h.name, pair.name); });
    out.push_back(pair);
  }
  return out;
}

Result<HeaderList> merge_headers_appending(const HeaderList& pairs) {
  for (const auto& pair : pairs) {
    if (auto ok = validate(pair); !ok) return std::unexpected(ok.error());
  }
  // Nothing is merged here: either the first invalid pair fails the list, or the input comes back
  // unchanged.
  return pairs;
}

HeaderList with_default_headers(HeaderList headers, std::string_view accept) {
  // Defaults are appended only when absent, so a caller's Accept or User-Agent is kept.
  if (!find_header(headers, "Accept")) headers.push_back({"Accept", std::string(accept)});
  if (!find_header(headers, "User-Agent")) {
    headers.push_back({"User-Agent", std::string(kUpdaterUserAgent)});
  }
  return headers;
}

}  // namespace mv::update
