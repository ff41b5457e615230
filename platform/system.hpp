#pragma once
// Operating-system services the portable core needs. One implementation per platform
// family (platform/posix/ here); nothing in this header names a platform type.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace mv::sys {

// Fills `out` from the system's cryptographically secure generator.
Result<void> secure_random(std::span<std::uint8_t> out);

// Per-user folders: roaming configuration (XDG config home on Linux) and local data
// (XDG data home on Linux).
Result<std::filesystem::path> roaming_data_dir();
Result<std::filesystem::path> local_data_dir();
std::filesystem::path temp_dir();

// The executable path and argument list as the process was started. Recorded once by
// record_startup() at the top of main(); before that both are empty.
void record_startup(int argc, char** argv);
Result<std::filesystem::path> executable_path();
const std::vector<std::string>& startup_args();  // argv, program name first

// Starts `program` with `args` (not including argv[0]) detached: the child inherits the
// working directory, environment and standard handles; nobody waits for it.
Result<void> spawn_detached(const std::filesystem::path& program,
                            const std::vector<std::string>& args);

[[noreturn]] void exit_process(int code);

// The operating-system name the page scripts receive ("linux", "windows", ...).
const char* os_name();

}  // namespace mv::sys
