// Operating-system services on Windows: the start-up record, the environment, starting a
// detached process and ending this one.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/system.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/win32/win32.hpp"

namespace mv::sys {

namespace {
std::mutex g_startup_mutex;
std::vector<std::string> g_args;
std::filesystem::path g_exe;
std::wstring g_command_line;

Result<std::filesystem::path> module_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::unexpected(win32::last_error());
    if (n < buffer.size()) return std::filesystem::path(buffer.substr(0, n));
    if (buffer.size() >= 32768)
      return std::unexpected(win32::win32_error(ERROR_INSUFFICIENT_BUFFER));
    buffer.resize(buffer.size() * 2);
  }
}

// The standard handles of this process that the child can inherit, made inheritable.
std::vector<HANDLE> inheritable_standard_handles(STARTUPINFOW& si) {
  std::vector<HANDLE> handles;
  HANDLE* slots[] = {&si.hStdInput, &si.hStdOutput, &si.hStdError};
  const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    HANDLE h = GetStdHandle(ids[i]);
    if (h == nullptr || h == INVALID_HANDLE_VALUE ||
        !SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      *slots[i] = nullptr;
      continue;
    }
    *slots[i] = h;
    bool seen = false;
    for (HANDLE other : handles) seen = seen || other == h;
    if (!seen) handles.push_back(h);
  }
  return handles;
}

}  // namespace

void record_startup(int argc, char** argv) {
  std::lock_guard lock(g_startup_mutex);
  // The argv main() receives is in the ANSI code page; the wide command line is the
  // truth, split by the system's own rule.
  g_command_line = GetCommandLineW();
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(g_command_line.c_str(), &count)) {
    g_args.clear();
    for (int i = 0; i < count; ++i) g_args.push_back(win32::narrow(wide[i]));
    LocalFree(wide);
  } else {
    g_args.assign(argv, argv + argc);
  }
  // The path is read now: a restart after the file was replaced starts the new file.
  if (auto exe = module_path()) g_exe = *exe;
}

Result<std::filesystem::path> executable_path() {
  std::lock_guard lock(g_startup_mutex);
  if (g_exe.empty()) return std::unexpected(win32::win32_error(ERROR_FILE_NOT_FOUND));
  return g_exe;
}

const std::vector<std::string>& startup_args() { return g_args; }

std::optional<std::string> environment_variable(const char* name) {
  const std::wstring wide_name = win32::widen(name);
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();  // set, though empty
  }
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), n);
  value.resize(n);
  // A value that is no valid Unicode text is taken as not set.
  return win32::narrow_strict(value);
}

Result<void> spawn_detached(const std::filesystem::path& program,
                            const std::vector<std::string>& args) {
  std::wstring command = win32::quote_argument(program.native());
  // The same arguments as this process got are handed on as the very text it got, so
  // that the new process reads them exactly as this one did.
  std::lock_guard lock(g_startup_mutex);
  const bool same_args =
      !g_args.empty() && std::equal(args.begin(), args.end(), g_args.begin() + 1, g_args.end());
  if (same_args) {
    const std::wstring_view tail = win32::command_line_tail(g_command_line);
    if (!tail.empty()) command += L" " + std::wstring(tail);
  } else {
    for (const auto& a : args) command += L" " + win32::quote_argument(win32::widen(a));
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  std::vector<HANDLE> handles = inheritable_standard_handles(si.StartupInfo);
  // Only the standard handles are inherited, nothing else this process holds.
  SIZE_T size = 0;
  std::vector<std::uint8_t> list_memory;
  bool initialised = false;
  bool with_list = false;
  if (!handles.empty()) {
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    list_memory.resize(size);
    si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    initialised = InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &size);
    with_list =
        initialised && UpdateProcThreadAttribute(si.lpAttributeList, 0,
                                                 PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                                 handles.size() * sizeof(HANDLE), nullptr, nullptr);
    if (with_list) si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
  }
  PROCESS_INFORMATION pi{};
  const BOOL ok = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, with_list,
                                 with_list ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr, nullptr,
                                 &si.StartupInfo, &pi);
  const DWORD error = GetLastError();
  if (initialised) DeleteProcThreadAttributeList(si.lpAttributeList);
  if (!ok) return std::unexpected(win32::win32_error(error));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

void exit_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

const char* os_name() { return "windows"; }

}  // namespace mv::sys
