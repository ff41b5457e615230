#pragma once
// The web view SDK's interfaces (WebView2.h, unchanged) and the little COM plumbing this
// backend needs around them: an owning pointer and handler objects built from lambdas.
// Only files of this folder include it.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <WebView2.h>
// clang-format on

// COM objects end through their own Release(), never by a delete through an interface
// pointer, so the interfaces have no virtual destructor, by design; the classes here that
// implement them are not what that warning is about.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace mv::platform::win32 {

// Owns one reference to a COM object.
template <class T>
class Com {
 public:
  Com() = default;
  Com(std::nullptr_t) {}
  ~Com() { reset(); }
  Com(const Com& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Com(Com&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Com& operator=(Com o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  // Takes over a reference the caller owns.
  static Com adopt(T* p) {
    Com c;
    c.p_ = p;
    return c;
  }
  // Adds a reference of its own.
  static Com ref(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }
  void reset() {
    if (auto* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held and hands out the slot.
  T** put() {
    reset();
    return &p_;
  }
  // The same object through another of its interfaces; empty when it has none.
  template <class U>
  Com<U> as(const IID& iid) const {
    Com<U> out;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

// A string the runtime allocated with CoTaskMemAlloc, read as UTF-8 and freed.
std::string take_string(LPWSTR text);
// A copy of `text` for the runtime to free (CoTaskMemAlloc); null when out of memory.
LPWSTR co_string(const std::wstring& text);

namespace detail {
template <class Method>
struct InvokeSignature;
template <class C, class... A>
struct InvokeSignature<HRESULT (C::*)(A...)> {
  using type = HRESULT(A...);
};

template <class I, class Signature>
class Handler;

// One of the SDK's handler interfaces (a single Invoke method) carried out by a function.
template <class I, class... A>
class Handler<I, HRESULT(A...)> final : public I {
 public:
  Handler(const IID& iid, std::function<HRESULT(A...)> fn) : iid_(iid), fn_(std::move(fn)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(A... args) override {
    // Nothing may escape into the runtime's own code.
    try {
      return fn_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  const IID& iid_;
  std::function<HRESULT(A...)> fn_;
  std::atomic<ULONG> refs_{1};
};
}  // namespace detail

// A handler object of the SDK's interface I (whose IID is `iid`) that calls `fn`.
template <class I, class Fn>
Com<I> handler(const IID& iid, Fn&& fn) {
  using Signature = typename detail::InvokeSignature<decltype(&I::Invoke)>::type;
  return Com<I>::adopt(new detail::Handler<I, Signature>(iid, std::forward<Fn>(fn)));
}

}  // namespace mv::platform::win32
