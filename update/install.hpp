#pragma once
// Turning a verified package into a running installer, then ending the shell.
//
// The steps are pure functions where they can be (kind detection, folder naming,
// argument building) so that they can be checked without starting anything; the two
// effects that end the world — starting the installer and ending the process — are
// passed in by the caller.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/system.hpp"
#include "update/check.hpp"
#include "update/package_kind.hpp"
#include "update/settings.hpp"

namespace mv::update::install {

// What a downloaded package is.
enum class PackageFormat { zip, nsis, msi };

// Decides the kind from the package's first bytes; nullopt for anything else.
std::optional<PackageFormat> detect_kind(std::span<const std::uint8_t> bytes);

// A Debian binary package: an ar archive whose first member is "debian-binary".
bool is_deb(std::span<const std::uint8_t> bytes);

// "<product>-<version>-updater-" followed by six characters from A–Z, a–z, 0–9.
std::string temp_folder_name(std::string_view product, std::string_view version,
                             std::string_view suffix);
std::string random_suffix();

// Creates a fresh folder under `parent`, drawing new suffixes while the name is taken;
// after 65,536 names: "too many temporary files exist".
Result<std::filesystem::path> create_temp_folder(const std::filesystem::path& parent,
                                                 std::string_view product, std::string_view version,
                                                 const std::function<std::string()>& suffix);

// Extracts every entry of the archive into `folder`. Entry names that would lead outside
// the folder are refused. With `unix_modes`, a file the archive marks executable for its
// owner becomes executable for everyone (0755), every other file 0644.
Result<void> extract_zip(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder,
                         bool unix_modes = false);

// The first top-level entry of `folder`, in listing order, that is not a folder and has
// the extension "exe" or "msi" (compared case-sensitively).
Result<std::pair<std::filesystem::path, PackageFormat>> find_installer(
    const std::filesystem::path& folder);

// One process argument quoted for an NSIS installer's command line, and for MSI's
// LAUNCHAPPARGS property.
std::string nsis_escape(std::string_view arg);
std::string msi_escape(std::string_view arg);

// The installer's arguments. `process_args` excludes the program name.
std::vector<std::string> nsis_arguments(InstallMode mode, bool relaunch,
                                        const std::vector<std::string>& process_args,
                                        const std::vector<std::string>& installer_args);
std::vector<std::string> msi_arguments(InstallMode mode, bool relaunch,
                                       const std::filesystem::path& package,
                                       const std::vector<std::string>& process_args,
                                       const std::vector<std::string>& installer_args);

// SYSTEMROOT + "\System32\msiexec.exe", or "msiexec.exe" without a usable SYSTEMROOT.
std::string msiexec_path(const char* system_root);

// Joined with single spaces, no quoting added.
std::string join_parameters(const std::vector<std::string>& args);

// Starts `file` with `parameters` through the system shell.
using Launcher =
    std::function<Result<void>(const std::string& file, const std::string& parameters)>;

// The launcher of this build. Only a Windows build can start an installer; elsewhere it
// fails with a clear text and nothing is started.
Result<void> system_launcher(const std::string& file, const std::string& parameters);

// Starts a program with its arguments (program name not included) without waiting.
using Spawner = std::function<Result<void>(const std::filesystem::path& program,
                                           const std::vector<std::string>& args)>;

// The top folder of a portable bundle: the archive holds exactly one top-level folder,
// and `executable` (a path relative to it, "bin/marrowvale") is a file in it. Checked in
// memory, before anything is written.
Result<std::string> bundle_top_folder(std::span<const std::uint8_t> bytes,
                                      const std::filesystem::path& executable);

// The command that hands a written deb package to the system's package tools and then,
// when `relaunch` names an executable and its arguments, starts it: "/bin/sh" and its
// arguments. The script asks for the administrator through pkexec unless it already runs
// as root; nothing the package or the page supplies becomes part of the script's text.
std::vector<std::string> deb_install_command(const std::filesystem::path& package,
                                             const std::vector<std::string>& relaunch);
inline constexpr const char* kDebInstallShell = "/bin/sh";

struct InstallHooks {
  std::filesystem::path temp_dir;          // the user's temporary directory
  std::function<void()> pre_exit_cleanup;  // releases the bridge's resources
  Launcher launch = system_launcher;
  // Ends the process; in the shell it never returns.
  std::function<void(int)> exit_process;
  std::function<std::string()> suffix = random_suffix;

  // The running system as the page scripts name it: "windows" starts Windows installers
  // (NSIS, MSI, a ZIP holding one); every other system installs a deb package or a
  // portable bundle, whichever this copy of the shell came from (`installed_by`).
  std::string system = sys::os_name();
  std::optional<InstalledBy> installed_by = installed_kind();
  std::function<Result<std::filesystem::path>()> executable = sys::executable_path;
  Spawner spawn = sys::spawn_detached;  // starts the package tools or the new shell
};

// Installs `package` for `update` and ends the process with code 0. Returns an error
// when anything fails; returns success only when `hooks.exit_process` returned (tests).
Result<void> install_update(const PendingUpdate& update, std::span<const std::uint8_t> package,
                            const InstallHooks& hooks);

}  // namespace mv::update::install