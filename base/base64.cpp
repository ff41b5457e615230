#include "base/base64.hpp"

#include <array>

namespace mv::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kPad = '=';

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  t.fill(kInvalid);
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<std::uint8_t>(kAlphabet[i])] = i;
  return t;
}
constexpr auto kTable = make_table();

Error invalid_symbol(std::size_t offset, std::uint8_t byte) {
  return Error("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) +
               ".");
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = bytes[i] << 16;
    if (rest == 2) n |= bytes[i + 1] << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The error chosen for a malformed text is part of the observable contract (the updater
// shows it to the page), so the checks run in a fixed order: a stray final byte first, then
// the body left to right, then the last quad's padding, length and unused bits.
Result<std::vector<std::uint8_t>> decode(std::string_view text) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t len = text.size();
  const std::size_t rem = len % 4;

  // A single trailing byte that can never be part of the text (a newline, say) is named
  // before anything else.
  if (rem == 1 && in[len - 1] != kPad && kTable[in[len - 1]] == kInvalid)
    return std::unexpected(invalid_symbol(len - 1, in[len - 1]));

  // Every quad but the last one must be four plain symbols; padding may only end the text.
  std::size_t body = len - rem;
  if (rem == 0 && body >= 4) body -= 4;
  std::vector<std::uint8_t> out;
  out.reserve(len / 4 * 3 + 3);
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint8_t v = kTable[in[i + k]];
      if (v == kInvalid) return std::unexpected(invalid_symbol(i + k, in[i + k]));
      n = (n << 6) | v;
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
  }

  // The last (possibly short) quad.
  std::uint8_t morsels[4] = {};
  std::size_t symbols = 0, pads = 0, first_pad = 0;
  std::uint8_t last_symbol = 0;
  for (std::size_t k = body; k < len; ++k) {
    const std::uint8_t b = in[k];
    const std::size_t at = k - body;
    if (b == kPad) {
      // Padding may only follow two or three symbols.
      if (at < 2) return std::unexpected(invalid_symbol(k, b));
      if (pads == 0) first_pad = k;
      ++pads;
      continue;
    }
    if (pads > 0) return std::unexpected(invalid_symbol(first_pad, kPad));
    const std::uint8_t v = kTable[b];
    if (v == kInvalid) return std::unexpected(invalid_symbol(k, b));
    last_symbol = b;
    morsels[symbols++] = v;
  }
  if (len > 0 && symbols < 2)
    return fail("Invalid input length: " + std::to_string(body + symbols));
  if ((symbols + pads) % 4 != 0) return fail("Invalid padding");
  if (symbols == 0) return out;

  std::uint32_t n = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                    (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  const std::size_t bytes = symbols * 6 / 8;
  // Bits that the last symbol carries beyond the decoded bytes must be zero, otherwise
  // several texts would decode to the same bytes.
  const std::uint32_t unused = ~std::uint32_t{0} >> (bytes * 8);
  if ((n & unused) != 0)
    return fail("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                std::to_string(body + symbols - 1) + ".");
  for (std::size_t k = 0; k < bytes; ++k)
    out.push_back(static_cast<std::uint8_t>(n >> (24 - 8 * k)));
  return out;
}

}  // namespace mv::base64
