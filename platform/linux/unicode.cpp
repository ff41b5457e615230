// Unicode character classes from the C library's UTF-8 locale.
#include <locale.h>
#include <wctype.h>

#include "platform/system.hpp"

namespace mv::sys {

namespace {

locale_t unicode_ctype() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

bool is_unicode_alphanumeric(char32_t c) {
  locale_t loc = unicode_ctype();
  return loc && iswalnum_l(static_cast<wint_t>(c), loc);
}

}  // namespace mv::sys