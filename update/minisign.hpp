#pragma once
// Release signatures: minisign public keys and signature files, both carried as base64
// of the file's text, and the verification of a package against them.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace mv::update {

using Blake2b512 = std::array<std::uint8_t, 64>;

struct MinisignPublicKey {
  std::array<std::uint8_t, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  std::array<std::uint8_t, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};

  // "ED": the signature covers the BLAKE2b-512 digest of the package, not its bytes.
  bool prehashed() const { return algorithm[1] == 'D'; }
};

// Reads the public-key setting (base64 of a minisign public-key file).
Result<MinisignPublicKey> parse_public_key(std::string_view setting);
// Reads a manifest signature (base64 of a minisign signature file).
Result<MinisignSignature> parse_signature(std::string_view text);

// Unkeyed BLAKE2b with a 64-byte digest.
Blake2b512 blake2b_512(std::span<const std::uint8_t> bytes);

// Checks that `package` was signed with `pubkey` and, when the signature names a
// version, that it is `announced_version`. `package_digest`, when given, must be the
// BLAKE2b-512 of `package` (computed while it downloaded); it spares a second pass.
Result<void> verify_update(std::span<const std::uint8_t> package, std::string_view signature,
                           std::string_view pubkey, std::string_view announced_version,
                           bool require_signed_version, const Blake2b512* package_digest = nullptr);

}  // namespace mv::update