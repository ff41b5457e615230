/*
 * Names the platform from the system's OS name and the compile-time architecture, and fills a
 * CheckContext describing the running process.
 */
#include "update/running_context.hpp"

#include "platform/system.hpp"

namespace mv::update {
namespace {

// The architecture the compiler built for, named as in platform keys.
#if defined(__x86_64__) || defined(_M_X64)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr const char* kArch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
constexpr const char* kArch = "i686";
#else
constexpr const char* kArch = "unknown";
#endif

}  // namespace

PlatformName running_platform() { return {sys::os_name(), kArch}; }

CheckContext running_check_context(SemVer version, std::string product_name) {
  CheckContext ctx;
  ctx.current_version = std::move(version);
  auto platform = running_platform();
  ctx.os_name = std::move(platform.os);
  ctx.arch = std::move(platform.arch);
  // Read from the marker in the executable; a code that is not in the table, such as "UNK", gives
  // nullopt.
  ctx.installer_kind = installed_kind();
  ctx.product_name = std::move(product_name);
  ctx.process_args = sys::startup_args();
  // Stored as a function, so the path is looked up only when a caller asks for it.
  ctx.executable_path = [] { return sys::executable_path(); };
  return ctx;
}

}  // namespace mv::update
