// Relaunches itself the way a restart does (the recorded executable and arguments); the
// relaunched copy writes the command line it got to the file MV_RELAUNCH_RECORD names.
#include <windows.h>

#include <fstream>

#include "platform/system.hpp"
#include "platform/win32/win32.hpp"

int main(int argc, char** argv) {
  namespace sys = mv::sys;
  sys::record_startup(argc, argv);
  const auto record = sys::environment_variable("MV_RELAUNCH_RECORD");
  if (!record) return 2;
  const std::filesystem::path out(sys::win32::widen(*record));
  if (sys::environment_variable("MV_RELAUNCH_CHILD")) {
    const std::wstring line = GetCommandLineW();
    std::filesystem::path part = out;
    part += ".part";
    std::ofstream(part, std::ios::binary)
        .write(reinterpret_cast<const char*>(line.data()),
               static_cast<std::streamsize>(line.size() * sizeof(wchar_t)));
    std::filesystem::rename(part, out);
    return 0;
  }
  SetEnvironmentVariableW(L"MV_RELAUNCH_CHILD", L"1");
  auto exe = sys::executable_path();
  if (!exe) return 3;
  const auto& args = sys::startup_args();
  auto started = sys::spawn_detached(*exe, std::vector<std::string>(args.begin() + 1, args.end()));
  return started ? 0 : 4;
}
