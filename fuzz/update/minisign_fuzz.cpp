// Public-key settings and manifest signatures. The input is used both as the base64
// text itself and as the decoded file text (encoded here), so that the fuzzer reaches
// the line and field rules behind the base64 layer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/base64.hpp"
#include "update/minisign.hpp"

namespace {

// A real key and signature (made with the minisign command) for a fixed package, so
// that a signature text that keeps the key id reaches both Ed25519 checks.
constexpr std::string_view kPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMTQ5Qjk5M0FGQTVGRjc5ClJXUjUvNld2azdsSkFYT0"
    "J2S0c1QlM2eXo4TEdveGNuUFFqU2huaUZjOW9WUE5DZ0plOEVYUTBrCg==";
constexpr std::string_view kPackage = "package";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string encoded = mv::base64::encode(text);
  for (const std::string_view input : {text, std::string_view(encoded)}) {
    (void)mv::update::parse_public_key(input);
    if (auto sig = mv::update::parse_signature(input)) (void)sig->prehashed();
    const auto package =
        std::span(reinterpret_cast<const std::uint8_t*>(kPackage.data()), kPackage.size());
    (void)mv::update::verify_update(package, input, kPubkey, "1.2.0", size % 2 == 0);
    (void)mv::update::verify_update(package, kPubkey, input, "1.2.0", false);
  }
  return 0;
}
