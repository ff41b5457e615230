// The missing-runtime task dialog: shown and dismissed (its OK button clicked by a helper
// thread), never left hanging.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win32/win32.hpp"

namespace mv::testing {
namespace {

namespace win32 = sys::win32;

struct Found {
  HWND window = nullptr;
};

BOOL CALLBACK find_dialog(HWND hwnd, LPARAM lparam) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 64);
  if (pid == GetCurrentProcessId() && IsWindowVisible(hwnd) && std::wstring(title) == L"Error") {
    reinterpret_cast<Found*>(lparam)->window = hwnd;
    return FALSE;
  }
  return TRUE;
}

TEST(TaskDialog, MissingRuntimeDialogIsShownAndDismissed) {
  const auto text = win32::missing_runtime_dialog();
  EXPECT_EQ(text.title, "Error");
  EXPECT_TRUE(
      text.body.starts_with("Could not find the WebView2 Runtime.\n\nMake sure it is "
                            "installed or download it from <a href=\"https://"));
  EXPECT_TRUE(
      text.body.ends_with("You may have it installed on another user account, but it is "
                          "not available for this one.\n"));

  std::atomic<bool> returned{false};
  std::atomic<bool> clicked{false};
  // Clicks OK once the dialog is up; stops when the call has returned either way.
  std::thread clicker([&] {
    while (!returned) {
      Found found;
      EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&found));
      if (found.window) {
        clicked = true;
        SendMessageW(found.window, TDM_CLICK_BUTTON, IDOK, 0);
      }
      Sleep(50);
    }
  });
  auto shown = win32::show_error_dialog(nullptr, text);
  returned = true;
  clicker.join();
  if (shown) {
    EXPECT_TRUE(clicked) << "the dialog came back by itself";
  } else {
    // Without a display the system cannot show it; the failure still comes back at once
    // with the system's text.
    EXPECT_TRUE(shown.error().message.find("(os error ") != std::string::npos)
        << shown.error().message;
    std::printf("note: the dialog could not be shown here: %s\n", shown.error().message.c_str());
  }
}

}  // namespace
}  // namespace mv::testing
