// The system's cryptographically secure generator. ProcessPrng is what the system's own
// libraries use (it cannot fail); it is looked up at run time because older systems and
// Wine lack the export, and there BCryptGenRandom with the system-preferred generator
// serves instead.
// clang-format off
#include <windows.h>  // before the headers that need its types
#include <bcrypt.h>
#include <winternl.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <climits>

#include "platform/system.hpp"
#include "platform/win32/win32.hpp"

namespace mv::sys {

namespace {

using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);

std::atomic<bool> g_force_fallback{false};

ProcessPrngFn process_prng() {
  static const ProcessPrngFn fn = [] {
    HMODULE dll = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dll) return ProcessPrngFn(nullptr);
    // Kept loaded for the life of the process.
    return reinterpret_cast<ProcessPrngFn>(
        reinterpret_cast<void*>(GetProcAddress(dll, "ProcessPrng")));
  }();
  return g_force_fallback.load() ? nullptr : fn;
}

}  // namespace

Result<void> secure_random(std::span<std::uint8_t> out) {
  if (out.empty()) return {};
  if (ProcessPrngFn fn = process_prng()) {
    fn(out.data(), out.size());  // documented to always succeed
    return {};
  }
  // BCryptGenRandom takes at most ULONG bytes per call.
  std::size_t done = 0;
  while (done < out.size()) {
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, ULONG_MAX));
    const NTSTATUS status =
        BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      const ULONG code = RtlNtStatusToDosError(status);
      return std::unexpected(win32::win32_error(code));
    }
    done += chunk;
  }
  return {};
}

namespace win32 {

RandomSource random_source() {
  return process_prng() ? RandomSource::process_prng : RandomSource::bcrypt;
}

void force_random_fallback(bool on) { g_force_fallback.store(on); }

}  // namespace win32
}  // namespace mv::sys
