// UTF-8 and UTF-16 at the system boundary, the system's error texts and the command-line
// quoting rule.
#include <optional>

#include "platform/win32/win32.hpp"

namespace mv::sys::win32 {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

namespace {
std::optional<std::string> to_utf8(std::wstring_view wide, DWORD flags) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}
}  // namespace

std::string narrow(std::wstring_view wide) { return to_utf8(wide, 0).value_or(std::string()); }

std::optional<std::string> narrow_strict(std::wstring_view wide) {
  return to_utf8(wide, WC_ERR_INVALID_CHARS);
}

std::string system_message(DWORD code, HMODULE module) {
  wchar_t* buffer = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      (module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  const DWORD n =
      FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  // The system ends its messages with a line break; the sentence's own full stop stays.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) return "Unknown error " + std::to_string(code);
  return narrow(text);
}

Error win32_error(DWORD code) {
  return Error(system_message(code) + " (os error " + std::to_string(code) + ")");
}

Error last_error() { return win32_error(GetLastError()); }

Error hresult_error(HRESULT hr) {
  return Error(system_message(static_cast<DWORD>(hr)) + " (os error " +
               std::to_string(static_cast<std::int32_t>(hr)) + ")");
}

std::wstring quote_argument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(arg);
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are escapes only in front of a quote.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    out += c;
    backslashes = 0;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring_view command_line_tail(std::wstring_view line) {
  // The program name is read by its own rule: up to the next quote when it starts with
  // one, else up to the first space or tab; no escapes.
  std::size_t i = 0;
  if (!line.empty() && line[0] == L'"') {
    const auto close = line.find(L'"', 1);
    i = close == std::wstring_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
  }
  while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
  return line.substr(i);
}

}  // namespace mv::sys::win32
