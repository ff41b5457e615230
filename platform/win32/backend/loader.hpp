#pragma once
// The web view runtime's loader (WebView2Loader.dll from the SDK), loaded at run time from
// the executable's own folder, and the runtime check made once at start-up.
#include <string>

#include "base/error.hpp"
#include "platform/win32/backend/sdk.hpp"

namespace mv::platform::win32 {

class Loader {
 public:
  // Loads the DLL beside the executable; never from the search path, where another
  // folder's copy could stand in for it.
  static Result<Loader> load();

  // The installed runtime's version ("131.0.2903.70"); an error when there is none.
  Result<std::string> runtime_version() const;
  // Starts making an environment; `done` is called on this thread's message loop.
  HRESULT create_environment(
      const std::wstring& data_dir, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

 private:
  using VersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  using CreateFn =
      HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  VersionFn version_ = nullptr;
  CreateFn create_ = nullptr;
};

// The runtime flag, set once by runtime_check() and never refreshed.
enum class Runtime { Present, Missing };
// Asks the loader for the installed runtime's version, passing no browser folder. A
// loader that is missing or fails marks the runtime missing. Call once, before any window.
Runtime runtime_check();
// What runtime_check() found; Missing before it ran.
Runtime runtime_state();
// The loader of a present runtime; null otherwise.
const Loader* loader();

}  // namespace mv::platform::win32
