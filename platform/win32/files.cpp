// Replacing a file's whole content so that a crash at any instant leaves either the old
// file or the new one at its path.
#include <windows.h>

#include <array>
#include <climits>

#include "platform/system.hpp"
#include "platform/win32/win32.hpp"

namespace mv::sys {

namespace {

// Closes the handle and removes the temporary file unless the replacement went through.
class TempFile {
 public:
  TempFile(HANDLE handle, std::wstring path) : handle_(handle), path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }
  HANDLE handle() const { return handle_; }
  const std::wstring& path() const { return path_; }
  Result<void> close() {
    HANDLE h = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) return std::unexpected(win32::last_error());
    return {};
  }
  void keep() { path_.clear(); }

 private:
  HANDLE handle_;
  std::wstring path_;
};

Result<void> write_all(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, data.data(), chunk, &written, nullptr))
      return std::unexpected(win32::last_error());
    data.remove_prefix(written);
  }
  return {};
}

// Six characters from the system's generator: a name no other writer picks.
std::wstring random_part() {
  static constexpr wchar_t kChars[] =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::uint8_t, 6> bytes{};
  if (!secure_random(bytes)) {
    // Still distinct between threads and processes of this moment.
    const auto seed = GetCurrentProcessId() * 31u + GetCurrentThreadId() + GetTickCount();
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(seed >> (i * 5));
  }
  std::wstring out;
  for (auto b : bytes) out += kChars[b % 62];
  return out;
}

bool transient_refusal(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
}

// A folder in the way refuses the rename for good.
bool is_folder(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& path, std::string_view content) {
  // A name of its own in the same folder, so concurrent writers never share a temporary
  // file and the rename never crosses volumes.
  HANDLE h = INVALID_HANDLE_VALUE;
  std::wstring temp;
  for (int attempt = 0; h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = path.native() + L"." + random_part() + L".tmp";
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (h == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 16))
      return std::unexpected(win32::last_error());
  }
  TempFile tmp(h, temp);
  if (auto r = write_all(tmp.handle(), content); !r) return r;
  if (!FlushFileBuffers(tmp.handle())) return std::unexpected(win32::last_error());
  if (auto r = tmp.close(); !r) return r;
  // Another writer's rename or a reader holding the file open without delete sharing
  // refuses the replacement for a moment; try again a bounded number of times.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(tmp.path().c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      break;
    const DWORD code = GetLastError();
    if (!transient_refusal(code) || attempt == 50 || is_folder(path))
      return std::unexpected(win32::win32_error(code));
    Sleep(10);
  }
  tmp.keep();
  return {};
}

}  // namespace mv::sys
