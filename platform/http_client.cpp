// The parts of the HTTP client every system shares.
#include "platform/http_client.hpp"

#include <algorithm>

namespace mv::sys {

bool same_header_name(std::string_view a, std::string_view b) {
  // ASCII only: adding 32 lowers 'A' to 'Z', and every other byte must match exactly, so
  // "Content-Type" matches "content-type".
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

const HttpHeader* find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& h : headers) {
    // The first match in list order wins; later duplicates are ignored.
    if (same_header_name(h.name, name)) return &h;
  }
  return nullptr;
}

const std::string* ResponseHead::header(std::string_view name) const {
  const HttpHeader* h = find_header(headers, name);
  return h ? &h->value : nullptr;
}

std::string redacted_url(const Url& url) {
  const std::string& href = url.href();
  // Without credentials the text is returned unchanged.
  if (url.username().empty() && url.password().empty()) return href;
  const auto start = href.find("://");
  const auto at = href.find('@', start == std::string::npos ? 0 : start + 3);
  if (start == std::string::npos || at == std::string::npos) return href;
  return href.substr(0, start + 3) + href.substr(at + 1);
}

}  // namespace mv::sys
