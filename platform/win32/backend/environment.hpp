#pragma once
// The environment a web view is made in: the runtime's browser process with the shell's
// data folder, browser arguments and language.
#include <string>

#include "base/error.hpp"
#include "platform/win32/backend/sdk.hpp"

namespace mv::platform::win32 {

struct EnvironmentRequest {
  std::wstring data_dir;
  std::wstring browser_args;
  std::wstring language;  // empty: the runtime's own choice
};

// Makes the environment, dispatching window messages while the runtime works. The error
// is the runtime's ("WebView2 error: " is added by the caller).
Result<Com<ICoreWebView2Environment>> create_environment(const EnvironmentRequest& request);

// Waits, dispatching messages, for an asynchronous call that reports through `finished`.
// The error when the loop was asked to end meanwhile.
Result<void> wait_for(const bool& finished);

// The runtime's HRESULT as the text the shell reports.
Error web_view_error(HRESULT hr);

}  // namespace mv::platform::win32
