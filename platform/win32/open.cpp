// Opening things outside the shell: the system's default handler for a URL or a file; for
// a folder, a file-manager window with the folder selected, else the folder itself.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#include <system_error>

#include "platform/system.hpp"
#include "platform/win32/win32.hpp"

namespace mv::sys {

namespace {

constexpr std::wstring_view kVerbatimPrefix = L"\\\\?\\";

// The folder's item-ID list as both the folder and its one selected item.
bool select_folder(const std::wstring& target) {
  std::wstring full;
  if (target.starts_with(kVerbatimPrefix)) {
    full = target;
  } else {
    const DWORD n = GetFullPathNameW(target.c_str(), 0, nullptr, nullptr);
    if (n == 0) return false;
    full.resize(n);
    const DWORD written = GetFullPathNameW(target.c_str(), n, full.data(), nullptr);
    if (written == 0 || written >= n) return false;
    full.resize(written);
  }
  if (full.starts_with(kVerbatimPrefix)) full.erase(0, kVerbatimPrefix.size());
  // Initialised for this thread and never undone: the thread may be a pool worker that
  // opens again later.
  (void)CoInitialize(nullptr);
  PIDLIST_ABSOLUTE list = ILCreateFromPathW(full.c_str());
  if (!list) return false;
  PCUITEMID_CHILD items[] = {reinterpret_cast<PCUITEMID_CHILD>(list)};
  const HRESULT hr = SHOpenFolderAndSelectItems(list, 1, items, 0);
  ILFree(list);
  return SUCCEEDED(hr);
}

Result<void> shell_execute(const std::wstring& target, const wchar_t* verb) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = 0;
  info.hwnd = nullptr;
  info.lpVerb = verb;
  info.lpFile = target.c_str();
  info.lpParameters = nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return {};
  return std::unexpected(win32::last_error());
}

}  // namespace

Result<void> open(const std::string& target) {
  const std::wstring wide = win32::widen(target);
  std::error_code ec;
  if (!wide.empty() && std::filesystem::is_directory(std::filesystem::path(wide), ec)) {
    if (select_folder(wide)) return {};
    return shell_execute(wide, L"explore");
  }
  return shell_execute(wide, nullptr);
}

}  // namespace mv::sys
