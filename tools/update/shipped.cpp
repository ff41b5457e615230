/*
 * Fills Shipped from the configuration text compiled into the tool. It takes the product name,
 * version and updater section only when each is present with the expected JSON type, and keeps the
 * defaults otherwise.
 */
#include "shipped.hpp"

namespace mv::tools {

extern const char* const kShippedConfig;

Shipped shipped() {
  Shipped out;
  out.version.minor = 1;  // 0.1.0, unless the configuration says otherwise
  // With exceptions off, bad text parses to a discarded value, which is not an object, so the
  // defaults are returned.
  const auto config = nlohmann::ordered_json::parse(kShippedConfig, nullptr, false);
  if (!config.is_object()) return out;
  if (auto it = config.find("productName"); it != config.end() && it->is_string()) {
    out.product_name = it->get<std::string>();
  }
  if (auto it = config.find("version"); it != config.end() && it->is_string()) {
    if (auto v = SemVer::parse(it->get<std::string>())) out.version = *v;
  }
  if (auto plugins = config.find("plugins"); plugins != config.end() && plugins->is_object()) {
    if (auto it = plugins->find("updater"); it != plugins->end() && it->is_object())
      out.updater = *it;
  }
  return out;
}

}  // namespace mv::tools
