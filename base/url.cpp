// A direct transcription of the URL Standard's basic URL parser (without state override,
// since nothing here edits URLs in place), its host parser and its serializer.
#include "base/url.hpp"

#include <unicode/uidna.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "base/utf8.hpp"

namespace mv {
namespace {

// Sentinel for a position past the end. The state machine receives it after the last character so
// every state can finish its buffer.
constexpr int kEof = -1;

// ---- code point classes -------------------------------------------------------------

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
// Requires a hex digit. OR with 0x20 folds upper-case letters onto lower-case, so 'F' and 'f' both
// give 15.
int hex_value(int c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// The standard's percent-encode sets, nested as it defines them.
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// Any byte outside printable ASCII, including every byte of a multi-byte UTF-8 character, is in
// every set. Beyond that, the sets nest through fallthrough: special-query adds "'" to query, and
// userinfo adds its own characters to path.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kSpecialQuery:
      if (c == '\'') return true;
      [[fallthrough]];
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kUserinfo:
      if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
          c == '|')
        return true;
      [[fallthrough]];
    case EncodeSet::kPath:
      // "^" is left out: the browser engines pages run in, and Node, keep it literal in paths,
      // and serializations must match theirs byte for byte.
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
             c == '{' || c == '}';
  }
  // Reached only for a value outside the enumeration.
  return false;
}

// Writes upper-case hex, so a space becomes "%20" and the byte 0xE9 becomes "%E9"; bytes outside
// the set pass through unchanged.
void percent_encode(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_set(c, set)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  } else {
    out += static_cast<char>(c);
  }
}

void percent_encode(std::string& out, std::string_view s, EncodeSet set) {
  for (char c : s) percent_encode(out, static_cast<unsigned char>(c), set);
}

// Only a "%" followed by two hex digits is decoded; malformed sequences such as "%zz" or a
// trailing "%4" are copied literally. Decoded bytes may be anything, NUL included.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Characters that no host may contain, opaque or not. "%" is allowed here, so opaque hosts keep
// their escapes.
bool is_forbidden_host_cp(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Domains also exclude C0 controls, "%" and DEL. This check runs on ICU's output, after
// percent-decoding.
bool is_forbidden_domain_cp(unsigned char c) {
  return is_forbidden_host_cp(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- special schemes ----------------------------------------------------------------

// -1: special without a default port; -2: not special.
int special_default_port(std::string_view scheme) {
  // Default ports of the special schemes; "file" is special but has none. Ports parsed from text
  // are never negative, so neither -1 nor -2 can match a real port.
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  if (scheme == "file") return -1;
  return -2;
}

bool is_special_scheme(std::string_view scheme) { return special_default_port(scheme) != -2; }

// A letter followed by ":" or "|". Only the ":" form counts as normalized, and the path state
// produces that form for the first file segment.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}
// The two characters must end the string or be followed by a path, query or fragment delimiter, so
// "C:/x" qualifies and "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// ASCII-only case folding; bytes above 0x7F must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}
// "%2e" in any case counts as a dot, so segments such as "%2E" and ".%2e" resolve like "." and
// "..".
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// ---- hosts --------------------------------------------------------------------------

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  // Pieces start at zero, so the gap left by "::" is already zeros once the pieces after it are
  // moved to the end.
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  // Index of the piece at which "::" appeared, or -1 when there is none.
  int compress = -1;
  std::size_t p = 0;
  auto c = [&](std::size_t at) -> int {
    return at < in.size() ? static_cast<unsigned char>(in[at]) : kEof;
  };
  const auto bad = [] { return fail("invalid IPv6 address"); };
  // A leading "::" is consumed here, because the loop below expects a lone colon only after a
  // piece.
  if (c(p) == ':') {
    if (c(p + 1) != ':') return bad();
    p += 2;
    compress = ++piece;
  }
  while (c(p) != kEof) {
    if (piece == 8) return bad();
    if (c(p) == ':') {
      // A second "::" is refused.
      if (compress != -1) return bad();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits form a piece; a fifth digit then fails as an unexpected character.
    while (length < 4 && is_hex(c(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(c(p)));
      ++p;
      ++length;
    }
    // A dot means the digits just read begin an embedded IPv4 address. The cursor steps back over
    // them to re-read them as decimal, and the address needs two free pieces, hence the limit of
    // six.
    if (c(p) == '.') {
      if (length == 0) return bad();
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return bad();
      int numbers_seen = 0;
      while (c(p) != kEof) {
        int v4 = -1;
        if (numbers_seen > 0) {
          if (c(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return bad();
        }
        if (!is_digit(c(p))) return bad();
        while (is_digit(c(p))) {
          const int n = c(p) - '0';
          // A number may not start with zero and continue, so "01" fails while "0" is accepted.
          if (v4 == -1)
            v4 = n;
          else if (v4 == 0)
            return bad();
          else
            v4 = v4 * 10 + n;
          if (v4 > 255) return bad();
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      // Exactly four numbers are required; the break then skips the ordinary piece store below.
      if (numbers_seen != 4) return bad();
      break;
    } else if (c(p) == ':') {
      ++p;
      // A single colon at the end fails; a "::" at the end is handled by the compress branch
      // instead.
      if (c(p) == kEof) return bad();
    } else if (c(p) != kEof) {
      // Any other character after a piece fails.
      return bad();
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces written after "::" to the end of the address. For "1::2" the pieces end as
  // [1,0,2] with compress 2, and one swap moves the 2 into the last slot, giving 1:0:0:0:0:0:0:2.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::", all eight pieces must be present.
    return bad();
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  // After the "::" marker, the zero pieces of the compressed run are skipped until the first
  // non-zero piece. For [1,0,0,2,0,0,0,3] the longer run at index 4 wins, and the text is
  // [1:0:0:2::3].
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // At index 0 no colon precedes the marker, so both colons are written; elsewhere the
      // previous piece's colon supplies the first one.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string h;
    unsigned v = a[i];
    // Lower-case hex without leading zeros; zero prints as "0".
    do {
      h.insert(h.begin(), kHex[v & 15]);
      v >>= 4;
    } while (v != 0);
    out += h;
    // A compressed run that reaches the end leaves the marker last, as in [1::].
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Values saturate well above 2^32 so that overlong numbers still fail as out of range.
constexpr std::uint64_t kIpv4Cap = std::uint64_t{1} << 40;

// Parses one dotted part in the radix its prefix selects: "0x7f" is hex 127, "010" is octal 8,
// "10" is decimal, and a lone "0" is decimal zero. Returns nothing for an empty part or for a
// digit that is invalid in the radix.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" yields zero.
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  for (char ch : s) {
    int d;
    if (radix == 16 && is_hex(ch))
      d = hex_value(ch);
    else if (is_digit(ch) && ch - '0' < radix)
      d = ch - '0';
    else
      return std::nullopt;
    v = v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    if (v > kIpv4Cap) v = kIpv4Cap;
  }
  return v;
}

// Always returns at least one part: "" gives one empty part, and "a..b" gives an empty middle
// part.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a domain is meant as an IPv4 address: its last label, ignoring one trailing dot,
// is all decimal digits or a valid hex or octal number. "example.1" and "1.2.3.4." qualify;
// "example.com" does not.
bool ends_in_a_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // All decimal digits count even when the value is too large, so "1.99999999999" still goes on to
  // fail in parse_ipv4.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  // One trailing dot is dropped, as in ends_in_a_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return fail("invalid IPv4 address");
    numbers.push_back(*n);
  }
  // Every part but the last must fit in a byte, and the last fills the remaining bytes, so with
  // two parts it must stay below 2^24. "127.1" gives 127 << 24 plus 1, printed as 127.0.0.1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size()))))
    return fail("invalid IPv4 address");
  std::uint64_t v = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
  return std::to_string((v >> 24) & 255) + '.' + std::to_string((v >> 16) & 255) + '.' +
         std::to_string((v >> 8) & 255) + '.' + std::to_string(v & 255);
}

// Domain to ASCII with beStrict false, through the UTS #46 implementation of ICU: non-
// transitional processing, CheckBidi and CheckJoiners on; UseSTD3ASCIIRules off (the host
// parser rejects the forbidden domain code points afterwards); CheckHyphens and
// VerifyDnsLength off, which ICU cannot switch off, so their error bits are ignored.
constexpr std::uint32_t kIdnaOptions = UIDNA_NONTRANSITIONAL_TO_ASCII |
                                       UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_CHECK_BIDI |
                                       UIDNA_CHECK_CONTEXTJ;
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
// A host is page input: neither it nor its ASCII form may exceed this many bytes.
constexpr std::size_t kMaxDomainBytes = std::size_t{1} << 20;

// Deleter that lets unique_ptr release the ICU processor with uidna_close.
struct IdnaCloser {
  void operator()(UIDNA* p) const { uidna_close(p); }
};

// ICU documents an opened processor as safe to use concurrently: every thread shares one.
const UIDNA* uts46(UErrorCode& status) {
  // Opened once, on first use; function-local static initialization is thread-safe. The open
  // status is kept, so every later call reports the same failure.
  static UErrorCode open_status = U_ZERO_ERROR;
  static const std::unique_ptr<UIDNA, IdnaCloser> instance(
      uidna_openUTS46(kIdnaOptions, &open_status));
  status = open_status;
  return U_SUCCESS(open_status) ? instance.get() : nullptr;
}

// The first error in ICU's bit set, in the words the parser has always used for it.
std::string idna_error_text(std::uint32_t errors) {
  // Checked in this order, and the first bit present chooses the text, so several structural
  // punycode errors all read as "bad A-label".
  static constexpr std::pair<std::uint32_t, const char*> kTexts[] = {
      {UIDNA_ERROR_PUNYCODE, "bad A-label"},
      {UIDNA_ERROR_INVALID_ACE_LABEL, "bad A-label"},
      {UIDNA_ERROR_LABEL_HAS_DOT, "bad A-label"},
      {UIDNA_ERROR_DISALLOWED, "string contains a disallowed character"},
      {UIDNA_ERROR_LEADING_COMBINING_MARK,
       "string contains a forbidden leading combining character"},
      {UIDNA_ERROR_CONTEXTJ, "string contains a forbidden context-j character"},
      {UIDNA_ERROR_BIDI, "string has forbidden bi-directional properties"},
  };
  for (const auto& [bit, text] : kTexts)
    if (errors & bit) return text;
  // Bits not listed above, once the ignored ones are masked out, fall back to this text.
  return "processing failed";
}

Result<std::string> fail_idna(std::string_view why) {
  return fail("invalid international domain name: " + std::string(why));
}

// Runs one ICU conversion into a buffer sized from the input, growing it once to the
// size ICU reports when that is still within the bound.
template <typename Convert>
Result<std::string> run_idna(std::string_view in, Convert convert) {
  // Input over the bound fails before ICU is called, so the buffer below never exceeds
  // kMaxDomainBytes.
  if (in.size() > kMaxDomainBytes) return fail_idna("too long");
  UErrorCode status = U_ZERO_ERROR;
  const UIDNA* idna = uts46(status);
  if (!idna) return fail_idna(std::string("no UTS #46 data (") + u_errorName(status) + ")");
  // The first guess leaves room for 64 bytes of growth; the loop below grows the buffer at most
  // once.
  std::string out(std::min(kMaxDomainBytes, in.size() + 64), '\0');
  for (int attempt = 0;; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    const std::int32_t n =
        convert(idna, in.data(), static_cast<std::int32_t>(in.size()), out.data(),
                static_cast<std::int32_t>(out.size()), &info, &status);
    // On overflow, ICU reports the length it needs. The buffer is resized to that length and the
    // conversion runs again, but only on the first attempt and only within the bound.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && n > 0 &&
        static_cast<std::size_t>(n) <= kMaxDomainBytes) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    // ICU also refuses to encode a label of more than 1000 UTF-16 units.
    if (status == U_BUFFER_OVERFLOW_ERROR || status == U_INPUT_TOO_LONG_ERROR)
      return fail_idna("too long");
    if (U_FAILURE(status)) return fail_idna(u_errorName(status));
    // Guards against a length that ICU could not have written into the buffer.
    if (n < 0 || static_cast<std::size_t>(n) > out.size()) return fail_idna("processing failed");
    // Hyphen and length errors are masked off; any remaining processing error fails the host.
    if (const std::uint32_t errors = info.errors & ~kIgnoredIdnaErrors; errors != 0)
      return fail_idna(idna_error_text(errors));
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
}

// Converts a single label without splitting at dots; valid_a_label uses it to re-encode decoded
// text.
Result<std::string> label_to_ascii(std::string_view label) {
  return run_idna(label, uidna_labelToASCII_UTF8);
}

// RFC 3492 decoding. Any ASCII may appear in the basic part, which is wider than the
// letters, digits and hyphens a decoder for DNS names would take.
std::optional<std::u32string> punycode_decode(std::string_view in) {
  // The RFC 3492 bootstring parameters for punycode; kMax bounds every intermediate value to 2^31
  // - 1.
  constexpr std::uint64_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700,
                          kMax = 0x7FFFFFFF;
  // Bias adaptation: the first delta is damped by 700 and later ones are halved, then the result
  // is scaled by the number of code points so far.
  auto adapt = [&](std::uint64_t delta, std::uint64_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint64_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
      delta /= kBase - kTMin;
      k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
  };
  std::u32string out;
  // Everything before the last "-" is copied as basic code points. A "-" at index 0 leaves no
  // basic part and is not skipped, so it is then read as a digit and fails.
  const std::size_t delim = in.rfind('-');
  std::size_t pos = 0;
  if (delim != std::string_view::npos && delim > 0) {
    for (char c : in.substr(0, delim)) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      out += static_cast<char32_t>(c);
    }
    pos = delim + 1;
  }
  // n is the next code point value and bias the threshold offset; i accumulates the delta that
  // encodes both how far n advances and where the code point is inserted.
  std::uint64_t n = 128, i = 0, bias = 72;
  while (pos < in.size()) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    // Reads one variable-length integer: each digit adds digit * w to i, and a digit below the
    // threshold t ends it.
    for (std::uint64_t k = kBase;; k += kBase) {
      if (pos >= in.size()) return std::nullopt;
      const char c = in[pos++];
      std::uint64_t digit;
      // Letters in either case are 0 to 25, and digits are 26 to 35.
      if (c >= 'a' && c <= 'z')
        digit = static_cast<std::uint64_t>(c - 'a');
      else if (c >= 'A' && c <= 'Z')
        digit = static_cast<std::uint64_t>(c - 'A');
      else if (c >= '0' && c <= '9')
        digit = static_cast<std::uint64_t>(c - '0') + 26;
      else
        return std::nullopt;
      // Overflow guards keep i and w within kMax before each multiplication.
      if (digit > (kMax - i) / w) return std::nullopt;
      i += digit * w;
      // The threshold t is k - bias, clamped to the range 1 to 26.
      const std::uint64_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
      if (digit < t) break;
      if (w > kMax / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    // The count of code points, including the one being inserted.
    const std::uint64_t points = out.size() + 1;
    bias = adapt(i - old_i, points, old_i == 0);
    // i / points is how far n advances, and i % points is the insertion index.
    if (i / points > kMax - n) return std::nullopt;
    n += i / points;
    i %= points;
    // Decoded values beyond U+10FFFF and surrogate values fail.
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && iequals(label.substr(0, 4), "xn--");
}

// An A-label (lower-case ASCII "xn--...") is valid when it decodes to non-ASCII text that
// does not itself start with "xn--" and that processing leaves unchanged: encoding the
// decoded text again must give the label back. That covers "valid code points only", NFC
// and the canonical encoding in one check. ICU checks most of this too, but not the ASCII
// and "xn--" rules.
bool valid_a_label(std::string_view label) {
  // The four-character prefix is dropped; an undecodable or empty result is not a valid A-label.
  auto decoded = punycode_decode(label.substr(4));
  if (!decoded || decoded->empty()) return false;
  std::string text;
  bool ascii = true;
  for (char32_t cp : *decoded) {
    if (cp >= 0x80) ascii = false;
    utf8::append(text, static_cast<std::uint32_t>(cp));
  }
  // A label that decodes to ASCII only, to text containing a dot, or to text that itself starts
  // with "xn--" is rejected.
  if (ascii || text.find('.') != std::string::npos || starts_with_xn(text)) return false;
  auto again = label_to_ascii(text);
  // The re-encoded label must equal the given one byte for byte.
  return again && *again == label;
}

Result<std::string> domain_to_ascii(std::string_view domain) {
  // A NUL byte fails with the domain character error before ICU sees the text.
  if (domain.find('\0') != std::string_view::npos) return fail("invalid domain character");
  auto out = run_idna(domain, uidna_nameToASCII_UTF8);
  if (!out) return out;
  // Labels in the output that are A-labels, given or made by mapping, get the full check.
  for (auto label : split_dots(*out))
    if (starts_with_xn(label) && !valid_a_label(label)) return fail_idna("bad A-label");
  // An empty result, as from an empty domain, fails.
  if (out->empty()) return fail_idna("empty result");
  // Checked on the ASCII form that ICU returned, not on the input.
  for (char c : *out)
    if (is_forbidden_domain_cp(static_cast<unsigned char>(c)))
      return fail("invalid domain character");
  return out;
}

// Opaque hosts skip IDNA. After the forbidden-character check, bytes outside printable ASCII are
// percent-encoded and everything else, "%" included, is kept, so "ü.x" becomes "%C3%BC.x".
Result<std::string> parse_opaque_host(std::string_view in) {
  for (char c : in)
    if (is_forbidden_host_cp(static_cast<unsigned char>(c))) return fail("invalid host character");
  std::string out;
  percent_encode(out, in, EncodeSet::kC0Control);
  return out;
}

Result<std::string> parse_host(std::string_view in, bool is_opaque) {
  if (!in.empty() && in[0] == '[') {
    // A host opening with "[" must close with "]" and hold an IPv6 address, which is returned in
    // its compressed, bracketed form.
    if (in.back() != ']' || in.size() < 2) return fail("invalid IPv6 address");
    auto a = parse_ipv6(in.substr(1, in.size() - 2));
    if (!a) return std::unexpected(a.error());
    return serialize_ipv6(*a);
  }
  // Non-special schemes keep their host opaque; brackets are handled before this for them too.
  if (is_opaque) return parse_opaque_host(in);
  // Percent-decoding can produce bytes that are not UTF-8; they decode to U+FFFD, which
  // domain-to-ASCII then rejects.
  const std::string domain = utf8::sanitize(percent_decode(in));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::unexpected(ascii.error());
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return std::move(*ascii);
}

}  // namespace

// ---- the record the state machine fills ---------------------------------------------

struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  // Absent for URLs without an authority; an empty string is a present but empty host, as file
  // URLs use.
  std::optional<std::string> host;
  // Absent when no port was given or when it equals the scheme's default.
  std::optional<std::uint16_t> port;
  // When set, the path is one unsegmented string and the segment rules do not apply.
  bool opaque_path = false;
  std::vector<std::string> path;  // segments; an opaque path is the single element
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const { return is_special_scheme(scheme); }

  // Removes the last segment, except a file URL's lone normalized drive letter, so ".." cannot
  // climb above "C:".
  void shorten_path() {
    if (scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
};

class UrlParser {
 public:
  static Result<Url> parse(std::string_view input, const Url* base);

 private:
  static UrlRecord record_of(const Url& url);
  static Url build(const UrlRecord& r);
  static Result<UrlRecord> run(std::string_view input, const UrlRecord* base);
};

// Recovers a record from a serialized Url by slicing href_ at its stored offsets, so a base URL
// can be fed back into the state machine.
UrlRecord UrlParser::record_of(const Url& u) {
  UrlRecord r;
  const std::string_view h = u.href_;
  auto part = [&](std::uint32_t b, std::uint32_t e) { return std::string(h.substr(b, e - b)); };
  r.scheme = part(0, u.scheme_end_);
  r.username = part(u.username_begin_, u.username_end_);
  r.password = part(u.password_begin_, u.password_end_);
  if (u.has_host_) r.host = part(u.host_begin_, u.host_end_);
  r.port = u.port_;
  r.opaque_path = u.opaque_path_;
  const std::string path = part(u.path_begin_, u.path_end_);
  if (u.opaque_path_) {
    // An opaque path stays a single element.
    r.path.push_back(path);
  } else if (!path.empty()) {
    // A serialized path is "/" + segments joined by "/"; segments never contain "/".
    std::size_t start = 1;
    for (;;) {
      const std::size_t slash = path.find('/', start);
      // "/a/b" splits into ["a","b"] and "/" into one empty segment; an empty path gives no
      // segments.
      r.path.push_back(
          path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  }
  if (u.query_begin_) {
    // The query ends one byte before the fragment start, which skips the "#" that precedes the
    // fragment.
    const std::uint32_t end =
        u.fragment_begin_ ? *u.fragment_begin_ - 1 : static_cast<std::uint32_t>(h.size());
    r.query = part(*u.query_begin_, end);
  }
  if (u.fragment_begin_)
    r.fragment = part(*u.fragment_begin_, static_cast<std::uint32_t>(h.size()));
  return r;
}

// Serializes the record into href_, noting each component's offsets as it writes so the accessors
// can slice them later.
Url UrlParser::build(const UrlRecord& r) {
  Url u;
  std::string& out = u.href_;
  auto here = [&] { return static_cast<std::uint32_t>(out.size()); };
  out = r.scheme;
  u.scheme_end_ = here();
  out += ':';
  // Without a host, all four credential offsets coincide, so username and password read as empty.
  u.username_begin_ = u.username_end_ = u.password_begin_ = u.password_end_ = here();
  if (r.host) {
    out += "//";
    u.username_begin_ = here();
    out += r.username;
    u.username_end_ = u.password_begin_ = u.password_end_ = here();
    // The ":" is written only for a non-empty password, and the "@" only when there are
    // credentials at all.
    if (!r.password.empty()) {
      out += ':';
      u.password_begin_ = here();
      out += r.password;
      u.password_end_ = here();
    }
    if (!r.username.empty() || !r.password.empty()) out += '@';
    u.has_host_ = true;
    u.host_begin_ = here();
    out += *r.host;
    u.host_end_ = here();
    if (r.port) (out += ':') += std::to_string(*r.port);
  } else {
    u.host_begin_ = u.host_end_ = here();
  }
  u.port_ = r.port;
  // Without a host, a path starting with an empty segment would read back as an
  // authority, so it is shielded by "/.".
  if (!r.host && !r.opaque_path && r.path.size() > 1 && r.path[0].empty()) out += "/.";
  u.path_begin_ = here();
  u.opaque_path_ = r.opaque_path;
  if (r.opaque_path) {
    out += r.path.front();
  } else {
    for (const auto& seg : r.path) (out += '/') += seg;
  }
  u.path_end_ = here();
  if (r.query) {
    // The "?" and "#" separators lie outside the recorded ranges, so query() and fragment()
    // exclude them.
    out += '?';
    u.query_begin_ = here();
    out += *r.query;
  }
  if (r.fragment) {
    out += '#';
    u.fragment_begin_ = here();
    out += *r.fragment;
  }
  return u;
}

// The base is converted back to a record once; the pointer into base_record stays valid for the
// whole run.
Result<Url> UrlParser::parse(std::string_view raw, const Url* base) {
  std::optional<UrlRecord> base_record;
  if (base) base_record = record_of(*base);
  auto r = run(raw, base ? &*base_record : nullptr);
  if (!r) return std::unexpected(r.error());
  return build(*r);
}

namespace {

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Every byte up to and including space, so all C0 controls count.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

Result<UrlRecord> UrlParser::run(std::string_view raw, const UrlRecord* base) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  while (!raw.empty() && is_c0_or_space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_c0_or_space(raw.back())) raw.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(raw.size());
  // Tab, LF and CR are removed from inside the text as well, so "ht\ntp" reads as "http".
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  const std::string input = utf8::sanitize(cleaned);
  const std::string_view in = input;
  const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(in.size());

  UrlRecord url;
  State state = State::kSchemeStart;
  std::string buffer;
  // at_sign_seen and password_token_seen persist across "@" signs in the authority;
  // inside_brackets stops a ":" inside an IPv6 literal from starting the port.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;

  // remaining(p) is the text after the current character; from(p) starts at the current character.
  auto remaining = [&](std::ptrdiff_t p) {
    return p + 1 < size ? in.substr(static_cast<std::size_t>(p + 1)) : std::string_view();
  };
  auto from = [&](std::ptrdiff_t p) {
    return p < size ? in.substr(static_cast<std::size_t>(p)) : std::string_view();
  };

  // Each pass handles one character c, or kEof once past the end. A state that decrements p makes
  // the next state see the same character again, and setting p = -1 restarts from the first
  // character.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = p < size ? static_cast<unsigned char>(in[static_cast<std::size_t>(p)]) : kEof;
    switch (state) {
      case State::kSchemeStart:
        if (is_alpha(c)) {
          // Scheme letters are stored lower-case, so "HTTP:" becomes "http".
          buffer += lower(static_cast<char>(c));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += lower(static_cast<char>(c));
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::kFile;
          } else if (url.special() && base && base->scheme == url.scheme) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (url.special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining(p).starts_with('/')) {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            // Anything else after the colon, as in "mailto:x", makes an opaque path.
            url.opaque_path = true;
            url.path.assign(1, std::string());
            state = State::kOpaquePath;
          }
        } else {
          // With no valid scheme, the buffer is dropped and parsing restarts from the first
          // character as scheme-less input. This covers "a b" and also text that reaches the end
          // without a colon.
          buffer.clear();
          state = State::kNoScheme;
          p = -1;
        }
        break;

      case State::kNoScheme:
        // Scheme-less input needs a base, and against an opaque base only fragment-only input
        // works.
        if (!base || (base->opaque_path && c != '#')) return fail("relative URL without a base");
        // Fragment-only input against an opaque base keeps the base's path and query and replaces
        // only the fragment.
        if (base->opaque_path && c == '#') {
          url.scheme = base->scheme;
          url.opaque_path = true;
          url.path = base->path;
          url.query = base->query;
          url.fragment = std::string();
          state = State::kFragment;
        } else if (base->scheme != "file") {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        // After a matching special scheme, "//" starts an authority; otherwise the rest resolves
        // against the base.
        if (c == '/' && remaining(p).starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        // Every way into this state has already checked that base is non-null.
        url.scheme = base->scheme;
        if (c == '/' || (url.special() && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          // Input of just "?..." keeps the base path and replaces the query; "#..." keeps path and
          // query; an empty remainder keeps everything.
          if (c == '?') {
            url.query = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = std::string();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            url.shorten_path();
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        // For special schemes, "/" and "\" both lead into the authority when a second one follows.
        if (url.special() && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // A single slash keeps the base's authority and replaces the whole path.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        // Both slashes are consumed when present; otherwise the character is re-read, so "http:h"
        // also gets an authority.
        if (c == '/' && remaining(p).starts_with('/'))
          ++p;
        else
          --p;
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        // Any number of "/" and "\" is skipped before the authority.
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        // Each "@" flushes the buffer into the credentials. Every "@" after the first is kept as
        // "%40" at the front of the new chunk, and the first ":" across all chunks divides
        // username from password, so "a:b@c@h" gives username "a" and password "b%40c".
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char bc : buffer) {
            if (bc == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url.password : url.username,
                           static_cast<unsigned char>(bc), EncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail("credentials without a host");
          // Steps back over the buffered text and the delimiter, so the host state re-reads the
          // host from its first character.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kHost:
        // A ":" inside brackets belongs to an IPv6 literal, so "[::1]:80" splits only at the colon
        // after the "]".
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("empty host");
          // Non-special schemes get an opaque host, and special ones the full domain processing.
          auto host = parse_host(buffer, !url.special());
          if (!host) return std::unexpected(host.error());
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          --p;
          if (url.special() && buffer.empty()) return fail("empty host");
          auto host = parse_host(buffer, !url.special());
          if (!host) return std::unexpected(host.error());
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPort:
        if (is_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              // Checked per digit, so a long run of digits fails as soon as it passes 65535 and
              // cannot overflow.
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              if (port > 65535) return fail("invalid port number");
            }
            if (static_cast<int>(port) == special_default_port(url.scheme))
              url.port.reset();
            else
              url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          return fail("invalid port number");
        }
        break;

      case State::kFile:
        url.scheme = "file";
        // A file URL always has a host, empty unless a later state sets one.
        url.host = std::string();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = std::string();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            // A drive letter at the start replaces the whole base path rather than only its last
            // segment.
            if (!starts_with_windows_drive_letter(from(p)))
              url.shorten_path();
            else
              url.path.clear();
            state = State::kPath;
            --p;
          }
        } else {
          // With no file base, the input is taken as a path from the root.
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            if (!starts_with_windows_drive_letter(from(p)) && !base->path.empty() &&
                is_normalized_windows_drive_letter(base->path[0]))
              url.path.push_back(base->path[0]);
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // "file://C:/" names a drive, not a host; the buffer becomes the first segment.
            state = State::kPath;
          } else if (buffer.empty()) {
            url.host = std::string();
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return std::unexpected(host.error());
            // A host of "localhost" is stored as empty.
            if (*host == "localhost") host->clear();
            url.host = std::move(*host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPathStart:
        // Special schemes consume one leading "/" or "\" and always enter the path. Other schemes
        // handle "?" and "#" directly, and at the end they leave the path empty.
        if (url.special()) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = std::string();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = std::string();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath:
        if (c == kEof || c == '/' || (url.special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (url.special() && c == '\\');
          // ".." removes the last segment; at the end of the input it also leaves an empty
          // segment, so "/a/.." ends as "/".
          if (is_double_dot(buffer)) {
            url.shorten_path();
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // The first segment of a file path normalizes "C|" to "C:".
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer))
              buffer[1] = ':';
            url.path.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = std::string();
            state = State::kFragment;
          }
        } else {
          // Each character is encoded as it arrives. "." and "%" are not in the path set, so ".",
          // "%2e" and existing escapes reach the dot tests above intact.
          percent_encode(buffer, static_cast<unsigned char>(c), EncodeSet::kPath);
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          url.query = std::string();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = std::string();
          state = State::kFragment;
        } else if (c != kEof) {
          // Opaque paths encode only controls and non-ASCII bytes.
          percent_encode(url.path.front(), static_cast<unsigned char>(c), EncodeSet::kC0Control);
        }
        break;

      case State::kQuery:
        if (c == '#' || c == kEof) {
          // The query is buffered until "#" or the end and encoded in one pass; special schemes
          // also encode "'".
          percent_encode(*url.query, buffer,
                         url.special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
          buffer.clear();
          if (c == '#') {
            url.fragment = std::string();
            state = State::kFragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kFragment:
        // Fragment bytes are encoded one at a time; a later "#" is kept literally.
        if (c != kEof)
          percent_encode(*url.fragment, static_cast<unsigned char>(c), EncodeSet::kFragment);
        break;
    }
    // The loop ends once a pass at kEof leaves p at or past the end; a state that stepped back
    // gets another kEof pass first.
    if (c == kEof && p >= size) break;
  }
  return url;
}

// ---- public interface ---------------------------------------------------------------

Result<Url> Url::parse(std::string_view input, const Url* base) {
  // The base, when given, is used only for resolution and is left unchanged.
  return UrlParser::parse(input, base);
}

Result<Url> Url::parse(std::string_view input, std::string_view base) {
  auto b = UrlParser::parse(base, nullptr);
  // A base that fails to parse is reported with its own reason after the "invalid base URL: "
  // prefix.
  if (!b) return fail("invalid base URL: " + b.error().message);
  return UrlParser::parse(input, &*b);
}

// Accessors slice href_ at the offsets that build recorded; no component is stored separately.
std::string_view Url::scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
std::string_view Url::username() const {
  return std::string_view(href_).substr(username_begin_, username_end_ - username_begin_);
}
std::string_view Url::password() const {
  return std::string_view(href_).substr(password_begin_, password_end_ - password_begin_);
}
std::optional<std::string_view> Url::host() const {
  if (!has_host_) return std::nullopt;
  return std::string_view(href_).substr(host_begin_, host_end_ - host_begin_);
}
std::optional<std::uint16_t> Url::port() const { return port_; }
std::string_view Url::path() const {
  return std::string_view(href_).substr(path_begin_, path_end_ - path_begin_);
}
std::optional<std::string_view> Url::query() const {
  if (!query_begin_) return std::nullopt;
  // The query ends one byte before the fragment start, so the "#" is excluded.
  const std::size_t end = fragment_begin_ ? *fragment_begin_ - 1 : href_.size();
  return std::string_view(href_).substr(*query_begin_, end - *query_begin_);
}
std::optional<std::string_view> Url::fragment() const {
  if (!fragment_begin_) return std::nullopt;
  return std::string_view(href_).substr(*fragment_begin_);
}
bool Url::has_opaque_path() const { return opaque_path_; }
bool Url::is_special() const { return is_special_scheme(scheme()); }

std::string Url::origin() const {
  const std::string_view s = scheme();
  if (s == "blob") {
    // A blob URL carries the origin of the URL in its path, for web schemes only.
    auto inner = Url::parse(path());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
    std::string out = std::string(s) + "://" + std::string(*host());
    if (port_) (out += ':') += std::to_string(*port_);
    return out;
  }
  return "null";
}

bool Url::same_origin(const Url& other) const {
  // Opaque origins are unique to the URL that made them, so two parsed URLs never share one.
  const std::string a = origin();
  // "null" origins never compare equal, so a URL with an opaque origin is not same-origin even
  // with itself.
  return a != "null" && a == other.origin();
}

}  // namespace mv
