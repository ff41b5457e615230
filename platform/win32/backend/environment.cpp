/*
 * Builds the web view runtime's environment. The request's browser arguments and language go into
 * a hand-written COM options object. create_environment hands that object and a completion handler
 * to the loader, then runs the UI message loop through wait_for until the handler has written its
 * result into shared state. Any failing HRESULT becomes text through web_view_error, with one
 * fixed prefix.
 */
#include "platform/win32/backend/environment.hpp"

#include <memory>

#include "platform/win32/backend/loader.hpp"
#include "platform/win32/backend/ui.hpp"
#include "platform/win32/win32.hpp"

namespace mv::platform::win32 {

namespace win = sys::win32;

namespace {

// The options object the loader reads: the SDK ships one only for compilers with helpers
// mingw-w64 lacks, so this is the shell's own implementation of its interface.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
 public:
  // Only the arguments and language come from the caller; the target version and single sign-on
  // keep their defaults unless the runtime puts new values.
  EnvironmentOptions(std::wstring args, std::wstring language)
      : args_(std::move(args)), language_(std::move(language)) {}

  // Only IUnknown and the options interface are answered. Any other IID clears *out and returns
  // E_NOINTERFACE, as COM requires.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
      // Each pointer handed out carries its own reference, which the receiver releases.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is read into `left` before any delete, because no member may be touched after
    // `delete this`.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return get(args_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return put(args_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return get(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return put(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return get(target_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return put(target_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  // The copy is allocated with CoTaskMemAlloc, and the runtime frees it. When allocation fails,
  // *value is null and E_OUTOFMEMORY is returned.
  static HRESULT get(const std::wstring& from, LPWSTR* value) {
    if (!value) return E_POINTER;
    *value = co_string(from);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  // A null value is stored as an empty string, so a later get returns "" rather than null.
  static HRESULT put(std::wstring& to, LPCWSTR value) {
    to = value ? value : L"";
    return S_OK;
  }

  std::wstring args_, language_;
  // The runtime version this SDK was made for.
  std::wstring target_ = MV_WEBVIEW2_TARGET_VERSION;
  BOOL single_sign_on_ = FALSE;
  // Starts at 1, which is the reference of whoever called new; create_environment hands that
  // reference to Com::adopt.
  std::atomic<ULONG> refs_{1};
};

}  // namespace

Error web_view_error(HRESULT hr) {
  return Error("WebView2 error: " + win::hresult_error(hr).message);
}

// The predicate reads `finished` by reference, so the completion handler must set it on this
// thread while messages are dispatched.
Result<void> wait_for(const bool& finished) {
  if (!ui_wait([&] { return finished; })) return fail("WebView2 error: the shell is ending");
  return {};
}

Result<Com<ICoreWebView2Environment>> create_environment(const EnvironmentRequest& request) {
  const Loader* l = loader();
  if (!l) return fail("WebView2 error: the runtime's loader is not available");
  auto options = Com<ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(request.browser_args, request.language));
  struct State {
    bool finished = false;
    // E_PENDING stands until the handler runs.
    HRESULT result = E_PENDING;
    Com<ICoreWebView2Environment> environment;
  };
  // The state is shared with the handler, so it stays alive if this function returns early (for
  // example because the wait was cut short) and the runtime still calls the handler later.
  auto state = std::make_shared<State>();
  auto done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [state](HRESULT hr, ICoreWebView2Environment* environment) {
        state->result = hr;
        state->environment = Com<ICoreWebView2Environment>::ref(environment);
        state->finished = true;
        return S_OK;
      });
  // An immediate failure means no completion will come, so there is nothing to wait for.
  HRESULT hr = l->create_environment(request.data_dir, options.get(), done.get());
  if (FAILED(hr)) return std::unexpected(web_view_error(hr));
  if (auto waited = wait_for(state->finished); !waited) return std::unexpected(waited.error());
  if (FAILED(state->result)) return std::unexpected(web_view_error(state->result));
  // A success without an environment is still reported as a failure.
  if (!state->environment) return std::unexpected(web_view_error(E_NOINTERFACE));
  return state->environment;
}

}  // namespace mv::platform::win32
