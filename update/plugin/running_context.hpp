#pragma once
// The CheckContext of the running shell. Header-only so that mv_update itself does not
// depend on the platform library; only the shell, which links it, instantiates this.
#include "platform/system.hpp"
#include "update/check_context.hpp"

namespace mv::update {

#if defined(__x86_64__) || defined(_M_X64)
inline constexpr const char* kUpdaterArch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr const char* kUpdaterArch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
inline constexpr const char* kUpdaterArch = "i686";
#else
inline constexpr const char* kUpdaterArch = "unknown";
#endif

inline CheckContext running_check_context(SemVer version, std::string product_name) {
  CheckContext ctx;
  ctx.current_version = std::move(version);
  ctx.os_name = sys::os_name();
  ctx.arch = kUpdaterArch;
  ctx.installer_kind = installed_kind();
  ctx.product_name = std::move(product_name);
  ctx.process_args = sys::startup_args();
  ctx.executable_path = [] { return sys::executable_path(); };
  return ctx;
}

}  // namespace mv::update