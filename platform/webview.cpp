#include "platform/webview.hpp"

#include <algorithm>
#include <cctype>

namespace mv {

namespace {
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

const std::string* Headers::find(std::string_view name) const {
  for (const auto& [k, v] : entries)
    if (iequals(k, name)) return &v;
  return nullptr;
}

void Headers::set(std::string name, std::string value) {
  std::erase_if(entries, [&](const auto& e) { return iequals(e.first, name); });
  entries.emplace_back(std::move(name), std::move(value));
}

}  // namespace mv
