// The HTTP client of a build without libcurl (Windows, until its own client is behind the
// platform seam): every request fails with a clear text; the rest of the updater works.
#include "update/http_client.hpp"

namespace mv::update {

const std::string* ResponseHead::header(std::string_view name) const {
  const HttpHeader* h = find_header(headers, name);
  return h ? &h->value : nullptr;
}

std::string redacted_url(const Url& url) {
  const std::string& href = url.href();
  if (url.username().empty() && url.password().empty()) return href;
  const auto start = href.find("://");
  const auto at = href.find('@', start == std::string::npos ? 0 : start + 3);
  if (start == std::string::npos || at == std::string::npos) return href;
  return href.substr(0, start + 3) + href.substr(at + 1);
}

Result<Transfer> HttpClient::get(const Url&, const HeaderList&, ResponseHandler&) {
  return fail("this build has no HTTP client yet");
}

}  // namespace mv::update
