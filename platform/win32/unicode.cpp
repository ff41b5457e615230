// Unicode character classes from the system's character-type tables.
#include <windows.h>

#include "platform/system.hpp"

namespace mv::sys {

bool is_unicode_alphanumeric(char32_t c) {
  // The tables classify UTF-16 code units; characters beyond the Basic Multilingual Plane
  // have no class there and count as neither letter nor digit.
  if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  const wchar_t unit = static_cast<wchar_t>(c);
  WORD type = 0;
  if (!GetStringTypeW(CT_CTYPE1, &unit, 1, &type)) return false;
  return (type & (C1_ALPHA | C1_DIGIT)) != 0;
}

}  // namespace mv::sys
