// Starting an installer through the Windows shell.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/system.hpp"
#include "platform/win32/win32.hpp"

namespace mv::sys {

Result<void> start_installer(const std::string& file, const std::string& parameters) {
  const std::wstring wide_file = win32::widen(file);
  const std::wstring wide_parameters = win32::widen(parameters);
  SetLastError(ERROR_SUCCESS);
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"open", wide_file.c_str(), wide_parameters.c_str(), nullptr, SW_SHOW));
  if (result > 32) return {};
  // The shell reports why through the thread's last error; a shell that left none set
  // still said no, with the code it returned (an old-style error number).
  DWORD code = GetLastError();
  if (code == ERROR_SUCCESS) code = static_cast<DWORD>(result);
  return std::unexpected(win32::win32_error(code));
}

}  // namespace mv::sys
