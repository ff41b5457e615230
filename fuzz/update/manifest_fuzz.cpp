// Release descriptions as an endpoint could send them: reading must fail cleanly or
// yield a manifest whose package choice and page form work.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/check.hpp"
#include "update/json_read.hpp"
#include "update/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = mv::update::json_read::parse(text);
  if (!doc) return 0;
  (void)doc->value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  auto manifest = mv::update::read_manifest(*doc);
  if (!manifest) return 0;
  (void)manifest->version.to_string();
  if (manifest->pub_date) (void)manifest->pub_date->to_string();
  for (auto kind :
       {std::optional<mv::update::InstalledBy>(), std::optional(mv::update::InstalledBy::nsis)}) {
    (void)mv::update::choose_package(*manifest, std::nullopt, "windows", "x86_64", kind);
  }
  (void)mv::update::choose_package(*manifest, std::string("windows-x86_64"), "windows", "x86_64",
                                   std::nullopt);
  return 0;
}
