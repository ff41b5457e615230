#pragma once
// Owning handles for GLib/GObject values used by the desktop backend.
#include <glib-object.h>

#include <memory>
#include <utility>

namespace mv::platform::gtk {

// One strong reference to a GObject. `adopt` takes over a reference the caller owns;
// `ref` adds one (sinking a floating reference, so widgets are owned too).
template <class T>
class GRef {
 public:
  GRef() = default;
  static GRef adopt(T* p) {
    GRef r;
    r.p_ = p;
    return r;
  }
  static GRef ref(T* p) {
    GRef r;
    r.p_ = p ? static_cast<T*>(g_object_ref_sink(p)) : nullptr;
    return r;
  }
  GRef(const GRef& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GRef& operator=(GRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GRef() {
    if (p_) g_object_unref(p_);
  }
  T* get() const { return p_; }
  T* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GStr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace mv::platform::gtk