/*
 * Loads the runtime loader DLL from the executable's folder and resolves its two exports.
 * runtime_check keeps one Loader in process-wide state only when a runtime version can be read.
 * Also provides the CoTaskMem string helpers the runtime's interfaces use.
 */
#include "platform/win32/backend/loader.hpp"

#include <filesystem>
#include <optional>

#include "platform/win32/win32.hpp"

namespace mv::platform::win32 {

namespace win = sys::win32;

namespace {
std::optional<Loader> g_loader;
Runtime g_runtime = Runtime::Missing;

// GetModuleFileNameW truncates and returns the buffer size when the path does not fit, so the
// buffer doubles (260, 520, 1040...) until n is smaller. On failure the result is an empty path.
std::filesystem::path executable_dir() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path();
}
}  // namespace

// Takes ownership of a runtime-allocated string and frees it after narrowing; null gives "".
std::string take_string(LPWSTR text) {
  if (!text) return {};
  std::string out = win::narrow(text);
  CoTaskMemFree(text);
  return out;
}

// Copies the terminator too. The receiver frees the copy with CoTaskMemFree, and allocation
// failure returns null.
LPWSTR co_string(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
  return out;
}

Result<Loader> Loader::load() {
  const auto path = executable_dir() / L"WebView2Loader.dll";
  HMODULE dll = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!dll) return std::unexpected(win::last_error());
  Loader loader;
  loader.version_ = reinterpret_cast<VersionFn>(
      reinterpret_cast<void*>(GetProcAddress(dll, "GetAvailableCoreWebView2BrowserVersionString")));
  loader.create_ = reinterpret_cast<CreateFn>(
      reinterpret_cast<void*>(GetProcAddress(dll, "CreateCoreWebView2EnvironmentWithOptions")));
  // Both exports are required; the DLL is freed again if either is missing.
  if (!loader.version_ || !loader.create_) {
    FreeLibrary(dll);
    return std::unexpected(win::win32_error(ERROR_PROC_NOT_FOUND));
  }
  return loader;  // the DLL stays loaded for the life of the process
}

Result<std::string> Loader::runtime_version() const {
  LPWSTR version = nullptr;
  const HRESULT hr = version_(nullptr, &version);
  if (FAILED(hr)) return std::unexpected(win::hresult_error(hr));
  // Success without a version also means no runtime.
  if (!version) return std::unexpected(win::win32_error(ERROR_FILE_NOT_FOUND));
  return take_string(version);
}

HRESULT Loader::create_environment(
    const std::wstring& data_dir, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const {
  return create_(nullptr, data_dir.c_str(), options, done);
}

Runtime runtime_check() {
  // Reset first, so every early return reports Missing.
  g_runtime = Runtime::Missing;
  auto loaded = Loader::load();
  if (!loaded) return g_runtime;
  if (!loaded->runtime_version()) return g_runtime;
  // The loader is kept only after a version query succeeds.
  g_loader = *loaded;
  g_runtime = Runtime::Present;
  return g_runtime;
}

Runtime runtime_state() { return g_runtime; }

const Loader* loader() { return g_loader ? &*g_loader : nullptr; }

}  // namespace mv::platform::win32
