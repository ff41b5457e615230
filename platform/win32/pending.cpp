// Placeholders for the Windows system services not written yet, so that the portable
// code links and its tests run. Each one that needs the system reports that it is not
// available; the rest use the standard library. The Win32 layer replaces this file.
#include <cstdlib>
#include <thread>

#include "platform/system.hpp"

namespace mv::sys {

namespace {

std::vector<std::string> g_args;

std::unexpected<Error> pending(const char* what) {
  return fail(std::string(what) + " is not available on Windows yet");
}

}  // namespace

Result<void> secure_random(std::span<std::uint8_t>) { return pending("the secure random source"); }
Result<std::filesystem::path> roaming_data_dir() { return pending("the roaming data folder"); }
Result<std::filesystem::path> local_data_dir() { return pending("the local data folder"); }

std::filesystem::path temp_dir() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path(".") : p;
}

Result<void> replace_file(const std::filesystem::path&, std::string_view) {
  return pending("replacing a file");
}

void record_startup(int argc, char** argv) { g_args.assign(argv, argv + argc); }
Result<std::filesystem::path> executable_path() { return pending("the executable path"); }
const std::vector<std::string>& startup_args() { return g_args; }

std::optional<std::string> environment_variable(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

Result<void> run_on_new_thread(const std::string&, std::size_t, const std::function<void()>& body) {
  std::thread(body).join();
  return {};
}

bool is_unicode_alphanumeric(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

Result<void> start_installer(const std::string&, const std::string&) {
  return pending("starting an installer");
}
Result<void> spawn_detached(const std::filesystem::path&, const std::vector<std::string>&) {
  return pending("starting a process");
}
Result<void> open(const std::string&) { return pending("opening with the default handler"); }
Result<void> reveal(const std::filesystem::path&, const std::vector<std::filesystem::path>&) {
  return pending("revealing in the file manager");
}

void advise_large_buffer(void*, std::size_t) {}
bool prefault_buffer(void*, std::size_t) { return false; }

void exit_process(int code) { std::_Exit(code); }

const char* os_name() { return "windows"; }

}  // namespace mv::sys
