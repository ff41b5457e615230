// The user's UI language as a locale name, for the web view's language.
#include <windows.h>

#include "platform/win32/win32.hpp"

namespace mv::sys::win32 {

Result<std::string> language_name(LANGID language) {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const int n = LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH,
                                 LOCALE_ALLOW_NEUTRAL_NAMES);
  if (n == 0) return std::unexpected(last_error());
  return narrow(std::wstring_view(name, static_cast<std::size_t>(n - 1)));
}

Result<std::string> ui_language_name() { return language_name(GetUserDefaultUILanguage()); }

}  // namespace mv::sys::win32
