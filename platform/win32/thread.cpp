// Threads with a chosen name and stack size.
#include <windows.h>

#include "platform/system.hpp"
#include "platform/win32/win32.hpp"

namespace mv::sys {

namespace {

struct ThreadStart {
  std::wstring name;
  const std::function<void()>* body;
};

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Looked up at run time: systems before Windows 10 1607 lack it, and a name is only a
// help for debuggers.
SetThreadDescriptionFn set_thread_description() {
  static const SetThreadDescriptionFn fn = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<SetThreadDescriptionFn>(
                        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))
                  : nullptr;
  }();
  return fn;
}

DWORD WINAPI thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  if (auto fn = set_thread_description()) fn(GetCurrentThread(), start->name.c_str());
  (*start->body)();
  return 0;
}

}  // namespace

Result<void> run_on_new_thread(const std::string& name, std::size_t stack_size,
                               const std::function<void()>& body) {
  ThreadStart start{win32::widen(name), &body};
  // The size is the stack's reservation, as on other systems; the system rounds it up to
  // its allocation granularity.
  HANDLE thread = CreateThread(nullptr, stack_size, thread_main, &start,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return std::unexpected(win32::last_error());
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace mv::sys
