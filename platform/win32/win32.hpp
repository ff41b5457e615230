#pragma once
// Windows helpers shared by the files of platform/win32/ and offered to the Windows
// backend: UTF-8 and UTF-16 at the system boundary, the system's own error texts, and the
// services only a Windows window needs (the task dialog, the UI language).
#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace mv::sys::win32 {

// UTF-8 to UTF-16 and back. Invalid input is replaced (U+FFFD) rather than refused:
// these carry texts to and from the system, never identities.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);
// Strict: nullopt when `wide` is not valid UTF-16 (an unpaired surrogate).
std::optional<std::string> narrow_strict(std::wstring_view wide);

// The system's message for a Win32 error code, in the user's language, without the line
// break FormatMessageW ends it with; "Unknown error <code>" when the system has none.
// `module` names a DLL whose message table holds the code (winhttp.dll's 12xxx codes).
std::string system_message(DWORD code, HMODULE module = nullptr);
// "<system message> (os error <code>)".
Error win32_error(DWORD code);
Error last_error();
// HRESULTs read the same way; the code is written as the signed 32-bit value.
Error hresult_error(HRESULT hr);

// The Windows rule for one argument of a command line, as CommandLineToArgvW reads it
// back: unchanged when it needs no quotes, else enclosed in double quotes with inner
// quotes and the backslashes before them escaped.
std::wstring quote_argument(std::wstring_view arg);

// The arguments after the program name exactly as they were written on this process's
// command line, and the same list as CommandLineToArgvW splits it. A restart with an
// unchanged list passes the text on byte for byte.
std::wstring_view command_line_tail(std::wstring_view command_line);

// The locale name of the user's default UI language ("en-US", "de", ...): what
// LCIDToLocaleName gives for GetUserDefaultUILanguage, neutral names allowed.
Result<std::string> ui_language_name();
// The same for a given language id (tests).
Result<std::string> language_name(LANGID language);

// A modal task dialog with an error icon, one OK button, cancellable with Escape, links
// enabled: <a href="..."> in `body` opens its address with the system's default handler
// and leaves the dialog open. Returns when the user dismisses it.
struct TaskDialogText {
  std::string title;
  std::string body;
};
Result<void> show_error_dialog(HWND owner, const TaskDialogText& text);
// The dialog shown when no web view runtime is installed (the body is fixed).
TaskDialogText missing_runtime_dialog();

// The random source: ProcessPrng from bcryptprimitives.dll where the system exports it,
// else BCryptGenRandom with the system-preferred generator.
enum class RandomSource { process_prng, bcrypt };
RandomSource random_source();
// Tests: take the BCryptGenRandom path even where ProcessPrng exists.
void force_random_fallback(bool on);

}  // namespace mv::sys::win32
