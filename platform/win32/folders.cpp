// The per-user folders: roaming and local application data (known folders) and the
// temporary folder.
// clang-format off
#include <windows.h>
#include <shlobj.h>
#include <knownfolders.h>
// clang-format on

#include "platform/system.hpp"
#include "platform/win32/win32.hpp"

namespace mv::sys {

namespace {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
  // The buffer is the caller's to free even when the call fails.
  std::filesystem::path out = SUCCEEDED(hr) && raw ? std::filesystem::path(raw) : "";
  CoTaskMemFree(raw);
  if (FAILED(hr)) return std::unexpected(win32::hresult_error(hr));
  return out;
}

}  // namespace

Result<std::filesystem::path> roaming_data_dir() { return known_folder(FOLDERID_RoamingAppData); }

Result<std::filesystem::path> local_data_dir() { return known_folder(FOLDERID_LocalAppData); }

std::filesystem::path temp_dir() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return std::filesystem::path(L"C:\\Windows\\Temp");
  std::filesystem::path out(std::wstring(buffer, n));
  // GetTempPathW ends the folder with a separator; the path names the folder itself.
  return out.has_relative_path() && !out.has_filename() ? out.parent_path() : out;
}

}  // namespace mv::sys
