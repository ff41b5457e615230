// The error task dialog (the missing web view runtime message).
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include "platform/win32/win32.hpp"

namespace mv::sys::win32 {

namespace {

constexpr std::string_view kRuntimeDownload =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

HRESULT CALLBACK on_dialog_event(HWND, UINT message, WPARAM, LPARAM lparam, LONG_PTR) {
  if (message == TDN_HYPERLINK_CLICKED) {
    // The link opens in the default browser; the dialog stays.
    ShellExecuteW(nullptr, nullptr, reinterpret_cast<const wchar_t*>(lparam), nullptr, nullptr,
                  SW_SHOWNORMAL);
  }
  return S_OK;
}

}  // namespace

TaskDialogText missing_runtime_dialog() {
  const std::string link = std::string(kRuntimeDownload);
  return {"Error",
          "Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from "
          "<a href=\"" +
              link + "\">" + link +
              "</a>\n\nYou may have it installed on another user account, but it is not available "
              "for this one.\n"};
}

Result<void> show_error_dialog(HWND owner, const TaskDialogText& text) {
  // Version 6 of the common controls (the executable's manifest asks for it) exports the
  // task dialog; it is looked up so that a build without the manifest fails here, not at
  // load time.
  using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  auto show = comctl ? reinterpret_cast<TaskDialogIndirectFn>(
                           reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")))
                     : nullptr;
  if (!show) return std::unexpected(win32_error(ERROR_PROC_NOT_FOUND));
  const std::wstring title = widen(text.title);
  const std::wstring body = widen(text.body);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_ENABLE_HYPERLINKS;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = body.c_str();
  config.pfCallback = on_dialog_event;
  int button = 0;
  const HRESULT hr = show(&config, &button, nullptr, nullptr);
  if (FAILED(hr)) return std::unexpected(hresult_error(hr));
  // No button pressed: the dialog never came up (no desktop to show it on).
  if (button != IDOK && button != IDCANCEL) return std::unexpected(last_error());
  return {};
}

}  // namespace mv::sys::win32
