/*
 * Installs a downloaded package and then ends the process through a hook. On Windows
 * install_update recognises the package by its leading bytes, writes it (or extracts a ZIP and
 * picks the .exe or .msi at its top level) into a fresh temporary folder, builds NSIS or msiexec
 * arguments and launches the installer. Elsewhere install_here accepts only a package matching how
 * this copy was installed: a deb is handed to dpkg by a detached shell script, and a portable
 * bundle is unpacked beside the installed tree and swapped in by two renames with roll-back.
 * InstallHooks supplies the temporary directory, name suffix, executable path, spawn, launch and
 * exit functions, and pre_exit_cleanup runs just before anything is replaced or started.
 */
#include "update/install.hpp"

#include <sodium.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <memory>

#include "platform/system.hpp"

namespace mv::update::install {

namespace fs = std::filesystem;

namespace {

// Upper bound on the names create_temp_folder draws before giving up; a suffix hook that always
// returns the same text uses up every attempt.
constexpr std::size_t kMaxTempNames = 65536;

// Errors from the OS categories go through os_error so they read like other system errors; any
// other category keeps its own message.
Error fs_error(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error(ec.value());
  return Error(ec.message());
}

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
  if (bytes.size() < prefix.size()) return false;
  std::size_t i = 0;
  for (auto b : prefix)
    if (bytes[i++] != b) return false;
  return true;
}

// The reason a file stream failed: the C library's errno where it set one.
Error stream_error(const fs::path& path, const char* what) {
  // Meaningful only because each caller zeroes errno right before the stream call; with no errno
  // the text falls back to the action and path.
  if (errno != 0) return last_os_error();
  return Error(std::string(what) + " " + path.string());
}

// Opens `path` for writing from the start. `exclusive`: the file must not exist yet. A
// C runtime without the exclusive open mode (older Windows runtimes refuse it with
// EINVAL, Wine's with no errno) gets the check just before the open instead, inside a folder only
// this process has seen. Streams take the path as the system spells it (wide on Windows).
Result<void> open_for_writing(std::ofstream& f, const fs::path& path, bool exclusive) {
  constexpr auto kMode = std::ios::out | std::ios::binary;
  errno = 0;
  if (exclusive) {
    f.open(path, kMode | std::ios::noreplace);
    // Wine's runtime refuses the mode without setting errno at all.
    if (f || (errno != EINVAL && errno != 0))
      return f ? Result<void>{} : std::unexpected(stream_error(path, "cannot create"));
    std::error_code ec;
    // An error while testing also stops, since the test could not show the name free.
    if (fs::exists(path, ec) || ec) return std::unexpected(ec ? fs_error(ec) : os_error(EEXIST));
    // Cleared so a failure of the plain open below is not blamed on the refused attempt's errno.
    errno = 0;
  }
  f.open(path, kMode | std::ios::trunc);
  if (!f) return std::unexpected(stream_error(path, "cannot create"));
  return {};
}

Result<void> write_file(const fs::path& path, std::span<const std::uint8_t> bytes, bool exclusive) {
  std::ofstream f;
  if (auto opened = open_for_writing(f, path, exclusive); !opened) return opened;
  errno = 0;
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  f.close();
  // Tested after close so a failed flush at close counts as a write error, not only a failed write
  // call.
  if (!f) return std::unexpected(stream_error(path, "cannot write"));
  return {};
}

struct ZipCloser {
  // zip_discard closes without writing anything back, which fits archives opened read-only from
  // memory.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
// Owns one libzip error record for the scope, initialising it on construction and releasing it on
// destruction.
struct ZipErrorHolder {
  zip_error_t error;
  ZipErrorHolder() { zip_error_init(&error); }
  ~ZipErrorHolder() { zip_error_fini(&error); }
};

Error zip_message(zip_error_t* error) {
  const std::string reason = zip_error_strerror(error);
  // Structure, checksum and truncation codes get the invalid prefix, unsupported methods the
  // unsupported prefix; any other code keeps libzip's text alone.
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC:
    case ZIP_ER_EOF:
      return Error("invalid Zip archive: " + reason);
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_OPNOTSUPP:
      return Error("unsupported Zip archive: " + reason);
    default:
      return Error(reason);
  }
}

// The entry's path below the folder, or nullopt when it would lead elsewhere. Both
// separators count: the archive is made for a system where "\" is one.
std::optional<fs::path> entry_path(std::string_view name) {
  // Examples: "a/./b\\c" gives a/b/c, "dir/" gives dir, while "../x", "/x" and "C:x" give nullopt,
  // and "./" gives nullopt because nothing remains.
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  fs::path out;
  std::size_t start = 0;
  bool first = true;
  // The <= makes the loop also visit the piece after the last separator, empty for a trailing
  // slash, which is then skipped.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    // Any ".." part is refused, even one that would stay inside the folder such as "a/../b".
    if (part == "..") return std::nullopt;
    if (first && part.find(':') != std::string_view::npos) return std::nullopt;  // drive
    if (!part.empty() && part != ".") out /= std::string(part);
    first = false;
    start = end + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<PackageFormat> detect_kind(std::span<const std::uint8_t> bytes) {
  // The ZIP prefixes are tested first, then NSIS and MSI; deb packages are recognised separately
  // by is_deb, so a deb gives nullopt here.
  if (starts_with(bytes, {0x50, 0x4B, 0x03, 0x04}) ||
      starts_with(bytes, {0x50, 0x4B, 0x05, 0x06}) ||
      starts_with(bytes, {0x50, 0x4B, 0x07, 0x08}) ||
      starts_with(bytes, {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}))
    return PackageFormat::zip;
  // Only two bytes are compared, so any file with this prefix is taken for an NSIS installer.
  if (starts_with(bytes, {0x4D, 0x5A})) return PackageFormat::nsis;
  if (starts_with(bytes, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}))
    return PackageFormat::msi;
  return std::nullopt;
}

bool is_deb(std::span<const std::uint8_t> bytes) {
  // The global header, then the first member's name field (16 bytes, "/"- or
  // space-padded in the forms ar writes).
  constexpr std::string_view kMagic = "!<arch>\ndebian-binary";
  // Only these 21 bytes are compared; the padding after the member name is not read.
  if (bytes.size() < kMagic.size()) return false;
  return std::equal(kMagic.begin(), kMagic.end(), bytes.begin());
}

std::string temp_folder_name(std::string_view product, std::string_view version,
                             std::string_view suffix) {
  // Example: ("shell", "1.2.0", "Ab3dEf") gives "shell-1.2.0-updater-Ab3dEf".
  return std::string(product) + "-" + std::string(version) + "-updater-" + std::string(suffix);
}

std::string random_suffix() {
  static constexpr std::string_view kChars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // The static runs sodium_init once per process before the first draw; its result is not
  // examined.
  static const int ready = sodium_init();
  (void)ready;
  std::string out;
  for (int i = 0; i < 6; ++i)
    out += kChars[randombytes_uniform(static_cast<std::uint32_t>(kChars.size()))];
  return out;
}

Result<fs::path> create_temp_folder(const fs::path& parent, std::string_view product,
                                    std::string_view version,
                                    const std::function<std::string()>& suffix) {
  for (std::size_t i = 0; i < kMaxTempNames; ++i) {
    // suffix() is called afresh for every attempt, so each retry tries a new name.
    fs::path folder = parent / temp_folder_name(product, version, suffix());
    std::error_code ec;
    if (fs::create_directory(folder, ec)) return folder;
    // Already there (a folder or anything else): draw again.
    if (ec && ec != std::errc::file_exists) return std::unexpected(fs_error(ec));
  }
  return fail("too many temporary files exist");
}

Result<void> extract_zip(std::span<const std::uint8_t> bytes, const fs::path& folder,
                         bool unix_modes) {
  ZipErrorHolder err;
  // Flag 0 makes the source refer to the caller's bytes without freeing them, so `bytes` must stay
  // alive until the archive is discarded.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err.error);
  if (!source) return std::unexpected(zip_message(&err.error));
  // ZIP_CHECKCONS asks libzip for extra consistency checks while opening, so damaged archives fail
  // here rather than midway.
  std::unique_ptr<zip_t, ZipCloser> archive(
      zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &err.error));
  if (!archive) {
    // After a failed open the source still belongs to the caller; after a successful one the
    // archive owns it and frees it on discard.
    zip_source_free(source);
    return std::unexpected(zip_message(&err.error));
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw_name = zip_get_name(archive.get(), index, 0);
    if (!raw_name) return std::unexpected(zip_message(zip_get_error(archive.get())));
    const std::string_view name = raw_name;
    // Each name is checked just before its own entry is written, so a bad entry stops extraction
    // with earlier entries already on disk.
    auto relative = entry_path(name);
    if (!relative)
      return fail("invalid Zip archive: entry name leads outside the folder: " + std::string(name));
    const fs::path target = folder / *relative;
    std::error_code ec;
    // name cannot be empty here because entry_path refused empty names, so back() is defined.
    const bool is_dir = name.back() == '/' || name.back() == '\\';
    // A folder entry creates itself; a file entry creates its parent, which also covers archives
    // that list no folder entries.
    fs::create_directories(is_dir ? target : target.parent_path(), ec);
    if (ec) return std::unexpected(fs_error(ec));
    if (is_dir) continue;

    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive.get(), index, 0));
    if (!entry) return std::unexpected(zip_message(zip_get_error(archive.get())));
    std::ofstream out;
    // Not exclusive: a later entry with the same path overwrites the earlier file.
    if (auto opened = open_for_writing(out, target, false); !opened) return opened;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
      const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
      if (n < 0) return std::unexpected(zip_message(zip_file_get_error(entry.get())));
      if (n == 0) break;
      errno = 0;
      if (!out.write(buffer.data(), static_cast<std::streamsize>(n)))
        return std::unexpected(stream_error(target, "cannot write"));
    }
    errno = 0;
    out.close();
    if (!out) return std::unexpected(stream_error(target, "cannot write"));
    if (unix_modes) {
      zip_uint8_t opsys = 0;
      zip_uint32_t attributes = 0;
      bool executable = false;
      if (zip_file_get_external_attributes(archive.get(), index, 0, &opsys, &attributes) == 0 &&
          opsys == ZIP_OPSYS_UNIX)
        executable = ((attributes >> 16) & 0100) != 0;  // the owner's execute bit
      const auto read_all = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read;
      const auto exec_all = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
      // Each extracted file gets rw-r--r--, plus execute for all three classes when the owner bit
      // was set; entries made on other systems are never executable, and folders keep their
      // default modes.
      fs::permissions(target, executable ? read_all | exec_all : read_all, ec);
      if (ec) return std::unexpected(fs_error(ec));
    }
  }
  return {};
}

Result<std::pair<fs::path, PackageFormat>> find_installer(const fs::path& folder) {
  std::error_code ec;
  // Only the folder's top level is scanned; files in subfolders are never considered.
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(fs_error(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    // An entry "setup.exe/" is a folder and never the installer.
    std::error_code dir_ec;
    // A failure to read the entry's type counts as not a folder, so its name is still tested.
    if (it->is_directory(dir_ec)) continue;
    // The first match in directory order wins, and that order is unspecified when the archive
    // holds several installers.
    if (p.extension() == ".exe") return std::pair{p, PackageFormat::nsis};
    if (p.extension() == ".msi") return std::pair{p, PackageFormat::msi};
  }
  // increment(ec) ends the loop on an error, which is reported here rather than as not found.
  if (ec) return std::unexpected(fs_error(ec));
  return fail("binary for the current target not found in the archive");
}

std::string nsis_escape(std::string_view arg) {
  // Quoted when empty or holding a space, tab or slash. Examples: `a"b` becomes `a\"b`, `a b\`
  // becomes `"a b\\"`, and `C:\x` stays as it is.
  const bool quote = arg.empty() || arg.find_first_of(" \t/") != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only in front of a quote.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    out += c;
    backslashes = 0;
  }
  // Trailing backslashes are doubled only inside quotes, so the closing quote is not escaped.
  out.append(quote ? backslashes * 2 : backslashes, '\\');
  if (quote) out += '"';
  return out;
}

std::string msi_escape(std::string_view arg) {
  // Examples: "" gives four quote characters, "x" stays, `a b` gives `""a b""`, and `-k=a b` gives
  // `-k=""a b""`; each quote inside becomes four quotes.
  if (arg.empty()) return "\"\"\"\"";
  if (arg.find_first_of(" \"") == std::string_view::npos) return std::string(arg);
  std::string escaped;
  for (char c : arg) {
    if (c == '"')
      escaped += "\"\"\"\"";
    else
      escaped += c;
  }
  const auto eq = escaped.find('=');
  // An option of the form -name=value keeps its name bare and wraps only the value.
  if (escaped.front() == '-' && eq != std::string::npos)
    return escaped.substr(0, eq) + "=\"\"" + escaped.substr(eq + 1) + "\"\"";
  return "\"\"" + escaped + "\"\"";
}

// Example: quiet mode, relaunch and process arguments ["--x"] give /S /UPDATE /R /ARGS --x,
// followed by the installer arguments.
std::vector<std::string> nsis_arguments(InstallMode mode, bool relaunch,
                                        const std::vector<std::string>& process_args,
                                        const std::vector<std::string>& installer_args) {
  std::vector<std::string> out;
  if (mode == InstallMode::quiet) out.push_back("/S");
  if (mode == InstallMode::passive) out.push_back("/P");
  out.push_back("/UPDATE");
  if (relaunch) {
    // basic_ui leaves out /R but still passes /ARGS and the process arguments.
    if (mode != InstallMode::basic_ui) out.push_back("/R");
    out.push_back("/ARGS");
    for (const auto& a : process_args) out.push_back(nsis_escape(a));
  }
  out.insert(out.end(), installer_args.begin(), installer_args.end());
  return out;
}

std::vector<std::string> msi_arguments(InstallMode mode, bool relaunch, const fs::path& package,
                                       const std::vector<std::string>& process_args,
                                       const std::vector<std::string>& installer_args) {
  std::vector<std::string> out{"/i", "\"" + package.string() + "\""};
  // Any mode other than basic_ui and quiet falls to /passive.
  out.push_back(mode == InstallMode::basic_ui ? "/qb+"
                : mode == InstallMode::quiet  ? "/quiet"
                                              : "/passive");
  out.push_back("/promptrestart");
  // Installer arguments come before the relaunch properties here, whereas the NSIS list puts them
  // last.
  out.insert(out.end(), installer_args.begin(), installer_args.end());
  if (relaunch) {
    out.push_back("AUTOLAUNCHAPP=True");
    std::vector<std::string> escaped;
    for (const auto& a : process_args) escaped.push_back(msi_escape(a));
    // The process arguments are escaped by msi_escape, whose doubled quotes nest inside this
    // quoted property value.
    out.push_back("LAUNCHAPPARGS=\"" + join_parameters(escaped) + "\"");
  }
  return out;
}

std::string msiexec_path(const char* system_root) {
  // Without a system root only the bare file name is returned. Example: "C:\\Windows" gives
  // "C:\\Windows\\System32\\msiexec.exe".
  if (!system_root) return "msiexec.exe";
  return std::string(system_root) + "\\System32\\msiexec.exe";
}

std::string join_parameters(const std::vector<std::string>& args) {
  std::string out;
  bool first = true;
  for (const auto& a : args) {
    // Single spaces and no quoting: each argument must already be escaped when it arrives.
    if (!first) out += ' ';
    out += a;
    first = false;
  }
  return out;
}

Result<void> system_launcher(const std::string& file, const std::string& parameters) {
  // The launcher install_update uses when hooks.launch is empty.
  return sys::start_installer(file, parameters);
}

namespace {

// Owner-only: the package waits here for tools that may run as the administrator, so no
// other user may swap it in between.
Result<void> make_private(const fs::path& folder) {
  std::error_code ec;
  // replace sets exactly owner read, write and execute, dropping any group and other bits the
  // folder was created with.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return std::unexpected(fs_error(ec));
  return {};
}

std::vector<std::string> process_arguments(const PendingUpdate& update) {
  if (update.process_args.empty()) return {};
  // Drops the first entry, the program name, keeping the rest for the relaunch.
  return {update.process_args.begin() + 1, update.process_args.end()};
}

// Writes the verified package into a fresh private folder of the temporary directory.
Result<fs::path> write_package(const PendingUpdate& update, std::span<const std::uint8_t> package,
                               const InstallHooks& hooks, std::string_view extension) {
  // Falls back to random_suffix when the hook gives none; the file inside follows the same
  // pattern, e.g. shell-1.2.0-installer.deb.
  auto folder =
      create_temp_folder(hooks.temp_dir, update.product_name, update.version,
                         hooks.suffix ? hooks.suffix : std::function<std::string()>(random_suffix));
  if (!folder) return std::unexpected(folder.error());
  if (auto ok = make_private(*folder); !ok) return std::unexpected(ok.error());
  fs::path file = *folder / (update.product_name + "-" + update.version + "-installer" +
                             std::string(extension));
  // Exclusive create, so a file that appeared in the folder after it was made private is never
  // reused.
  if (auto ok = write_file(file, package, true); !ok) return std::unexpected(ok.error());
  return file;
}

void end_process(const InstallHooks& hooks) {
  // Without an exit hook the function simply returns, leaving the caller to end the process.
  if (hooks.exit_process) hooks.exit_process(0);
}

// A deb package: written, then handed to dpkg by a detached script that starts the shell
// again when dpkg is done. The script outlives this process, so dpkg never replaces a
// shell that is still running its update.
Result<void> install_deb(const PendingUpdate& update, std::span<const std::uint8_t> package,
                         const InstallHooks& hooks) {
  std::vector<std::string> relaunch;
  if (update.restart_after_install) {
    // Without a recorded path nothing is started again (as for a restart).
    if (auto exe = hooks.executable ? hooks.executable() : fail("no executable"); exe) {
      relaunch.push_back(exe->string());
      for (auto& a : process_arguments(update)) relaunch.push_back(std::move(a));
    }
  }
  auto file = write_package(update, package, hooks, ".deb");
  if (!file) return std::unexpected(file.error());
  // Runs after the package is on disk and before dpkg is started.
  if (hooks.pre_exit_cleanup) hooks.pre_exit_cleanup();
  // On a failed spawn the written package is removed before the error is returned.
  if (auto started = hooks.spawn(kDebInstallShell, deb_install_command(*file, relaunch));
      !started) {
    std::error_code ec;
    fs::remove(*file, ec);
    return std::unexpected(started.error());
  }
  end_process(hooks);
  return {};
}

// A portable bundle: unpacked into a private folder beside the installed tree, swapped in
// with two renames, started; the old tree is kept until the new shell has started and
// put back on any failure.
Result<void> install_bundle(const PendingUpdate& update, std::span<const std::uint8_t> package,
                            const InstallHooks& hooks) {
  auto exe = hooks.executable ? hooks.executable() : fail("no executable");
  if (!exe) return std::unexpected(exe.error());
  const fs::path bin = exe->parent_path();
  // Example: /opt/shell/bin/shell gives root /opt/shell and relative path bin/shell; /bin/shell is
  // refused because its root would have no name.
  if (bin.filename() != "bin" || bin.parent_path().filename().empty())
    return fail("the portable installation of " + exe->string() +
                " cannot be replaced: the executable is not in the bundle's bin folder");
  const fs::path root = bin.parent_path();
  const fs::path relative = fs::path("bin") / exe->filename();
  // The archive is checked before anything is written, so a wrong layout leaves the installed tree
  // untouched.
  auto top = bundle_top_folder(package, relative);
  if (!top) return std::unexpected(top.error());

  // The package file is also written to its own private temp folder, where it stays after
  // installation.
  if (auto file = write_package(update, package, hooks, ".zip"); !file)
    return std::unexpected(file.error());
  // The staging folder is made beside the installed root and named after it, so the renames below
  // move trees within one parent folder.
  auto staging =
      create_temp_folder(root.parent_path(), root.filename().string(), update.version,
                         hooks.suffix ? hooks.suffix : std::function<std::string()>(random_suffix));
  if (!staging) return std::unexpected(staging.error());
  auto drop_staging = [&] {
    std::error_code ec;
    fs::remove_all(*staging, ec);
  };
  if (auto ok = make_private(*staging); !ok) {
    drop_staging();
    return std::unexpected(ok.error());
  }
  if (auto ok = extract_zip(package, *staging, true); !ok) {
    drop_staging();
    return std::unexpected(ok.error());
  }
  // fresh is the archive's single top folder inside staging; previous will hold the running tree,
  // also inside staging.
  const fs::path fresh = *staging / *top;
  const fs::path previous = *staging / ".previous";

  // Cleanup runs after extraction succeeded and before the first rename touches the installed
  // tree.
  if (hooks.pre_exit_cleanup) hooks.pre_exit_cleanup();
  std::error_code ec;
  // First rename: the running tree moves into staging, leaving the root name free.
  fs::rename(root, previous, ec);
  if (ec) {
    drop_staging();
    return std::unexpected(fs_error(ec));
  }
  // Undoes the swap: any tree now at root goes back to fresh, then the previous tree returns to
  // root; if that fails, staging is kept and the error names where the old tree is.
  auto roll_back = [&](const Error& why) -> Result<void> {
    std::error_code back;
    if (fs::exists(root, back)) fs::rename(root, fresh, back);
    fs::rename(previous, root, back);
    if (back)
      return fail(why.message + "; the previous installation stays in " + previous.string() + ": " +
                  fs_error(back).message);
    drop_staging();
    return std::unexpected(why);
  };
  // Second rename puts the new tree at the root path; a failure here is rolled back.
  fs::rename(fresh, root, ec);
  if (ec) return roll_back(fs_error(ec));
  if (update.restart_after_install) {
    // The new executable is started at the same relative path inside the new tree; a failed start
    // rolls back to the old tree.
    if (auto started = hooks.spawn(root / relative, process_arguments(update)); !started)
      return roll_back(started.error());
  }
  drop_staging();  // the new shell runs: the old tree goes
  end_process(hooks);
  return {};
}

Result<void> install_here(const PendingUpdate& update, std::span<const std::uint8_t> package,
                          const InstallHooks& hooks) {
  // deb is tested apart from detect_kind; a package that is neither a deb nor a known format is
  // refused.
  const bool deb = is_deb(package);
  const auto kind = detect_kind(package);
  if (!deb && !kind) return fail("invalid updater binary format");
  // Windows installers are refused here whatever the installer kind.
  if (kind == PackageFormat::nsis || kind == PackageFormat::msi)
    return fail("a Windows installer cannot be installed on " + hooks.system);
  const auto by = hooks.installed_by;
  // The package must match how this copy was installed: a deb for deb, a ZIP bundle for appimage;
  // every other kind is refused with its name.
  if (by == InstalledBy::deb) {
    if (!deb)
      return fail(
          "this copy of the shell was installed from a deb package; only a deb package can "
          "update it");
    return install_deb(update, package, hooks);
  }
  if (by == InstalledBy::appimage) {
    // After the checks above only a deb or a ZIP can reach here, so refusing a deb leaves bundle
    // archives.
    if (deb)
      return fail(
          "this copy of the shell is a portable bundle; only a portable bundle (a ZIP "
          "archive) can update it");
    return install_bundle(update, package, hooks);
  }
  return fail(
      "this copy of the shell was not installed from a deb package or a portable "
      "bundle, so it cannot update itself (installed by: " +
      std::string(installer_kind_name(by)) + ")");
}

}  // namespace

// Checks a bundle archive without extracting it: all entries must share one first path component,
// no file may sit directly at the top with an .exe or .msi name, and top/executable must be a file
// entry. Example: entries "shell/" and "shell/bin/shell" with executable bin/shell give "shell";
// adding "notes.txt" fails with two top-level names.
Result<std::string> bundle_top_folder(std::span<const std::uint8_t> bytes,
                                      const fs::path& executable) {
  ZipErrorHolder err;
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err.error);
  if (!source) return std::unexpected(zip_message(&err.error));
  std::unique_ptr<zip_t, ZipCloser> archive(
      zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &err.error));
  if (!archive) {
    zip_source_free(source);
    return std::unexpected(zip_message(&err.error));
  }
  std::optional<std::string> top;
  bool found = false;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw_name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (!raw_name) return std::unexpected(zip_message(zip_get_error(archive.get())));
    const std::string_view name = raw_name;
    auto relative = entry_path(name);
    if (!relative)
      return fail("invalid Zip archive: entry name leads outside the folder: " + std::string(name));
    const std::string first = relative->begin()->string();
    const bool is_dir = name.back() == '/' || name.back() == '\\';
    const auto extension = relative->extension();
    // Tested before the top-folder rule, so a lone installer file gets the Windows message rather
    // than the layout one.
    if (!is_dir && *relative == fs::path(first) && (extension == ".exe" || extension == ".msi"))
      return fail("the archive holds a Windows installer, " + first +
                  ", which cannot be installed on this system");
    if (top && *top != first)
      return fail("the portable bundle must hold exactly one top-level folder; it holds " + *top +
                  " and " + first);
    top = first;
    if (!is_dir && *relative == fs::path(first) / executable) found = true;
  }
  // An empty archive also ends here, so top is always set when it is returned.
  if (!found) return fail("binary for the current target not found in the archive");
  return *top;
}

// Builds the arguments for a shell run with -c: the third word becomes the script's $0, the
// package its $1, and the relaunch command the rest. As root dpkg runs directly, otherwise through
// pkexec; then exec replaces the script with the relaunch command whatever dpkg's exit status, and
// nothing starts when no relaunch words follow.
std::vector<std::string> deb_install_command(const fs::path& package,
                                             const std::vector<std::string>& relaunch) {
  // "$1" is the package, the rest the command that starts the shell again.
  static constexpr const char* kScript =
      "package=$1; shift\n"
      "if [ \"$(id -u)\" = 0 ]; then dpkg --install \"$package\"\n"
      "else pkexec dpkg --install \"$package\"; fi\n"
      "[ \"$#\" -eq 0 ] || exec \"$@\"\n";
  std::vector<std::string> out{"-c", kScript, "marrowvale-install", package.string()};
  out.insert(out.end(), relaunch.begin(), relaunch.end());
  return out;
}

Result<void> install_update(const PendingUpdate& update, std::span<const std::uint8_t> package,
                            const InstallHooks& hooks) {
  // Only Windows takes the installer path below; every other system goes through install_here's
  // deb and bundle rules.
  if (hooks.system != "windows") return install_here(update, package, hooks);
  const auto kind = detect_kind(package);
  // A deb also fails here, since detect_kind does not recognise it.
  if (!kind) return fail("invalid updater binary format");

  // The package or the extracted archive lands in a fresh folder named like
  // shell-1.2.0-updater-Ab3dEf under the temporary directory.
  auto folder =
      create_temp_folder(hooks.temp_dir, update.product_name, update.version,
                         hooks.suffix ? hooks.suffix : std::function<std::string()>(random_suffix));
  if (!folder) return std::unexpected(folder.error());

  fs::path installer;
  PackageFormat installer_kind = *kind;
  std::optional<fs::path> written;  // removed again when the start fails
  if (*kind == PackageFormat::zip) {
    // ZIP packages are extracted without Unix modes, and the installer found at their top level
    // decides the launcher below, not the outer ZIP.
    if (auto ok = extract_zip(package, *folder); !ok) return std::unexpected(ok.error());
    auto found = find_installer(*folder);
    if (!found) return std::unexpected(found.error());
    installer = found->first;
    installer_kind = found->second;
  } else {
    installer = *folder / (update.product_name + "-" + update.version + "-installer" +
                           (*kind == PackageFormat::nsis ? ".exe" : ".msi"));
    // Exclusive create inside the folder just made; `written` records it so a failed launch
    // removes only this file.
    if (auto ok = write_file(installer, package, true); !ok) return std::unexpected(ok.error());
    written = installer;
  }

  // Runs after everything is on disk and before the installer is started.
  if (hooks.pre_exit_cleanup) hooks.pre_exit_cleanup();

  // The program name is dropped, as in process_arguments.
  const std::vector<std::string> process_args =
      update.process_args.empty()
          ? std::vector<std::string>{}
          : std::vector<std::string>(update.process_args.begin() + 1, update.process_args.end());
  const InstallMode mode = update.settings.install_mode();
  // Installer arguments come only from the Windows section of the settings; without it none are
  // added.
  const std::vector<std::string> extra = update.settings.windows
                                             ? update.settings.windows->installer_args
                                             : std::vector<std::string>{};

  std::string file;
  std::vector<std::string> args;
  // NSIS installers are started themselves; MSI packages are started through msiexec with /i and
  // the package path.
  if (installer_kind == PackageFormat::nsis) {
    file = installer.string();
    args = nsis_arguments(mode, update.restart_after_install, process_args, extra);
  } else {
    const auto system_root = sys::environment_variable("SYSTEMROOT");
    file = msiexec_path(system_root ? system_root->c_str() : nullptr);
    args = msi_arguments(mode, update.restart_after_install, installer, process_args, extra);
  }

  const Launcher& launch = hooks.launch ? hooks.launch : Launcher(system_launcher);
  // The arguments are joined with single spaces; each was escaped or quoted when built.
  if (auto started = launch(file, join_parameters(args)); !started) {
    if (written) {
      std::error_code ec;
      fs::remove(*written, ec);
    }
    return std::unexpected(started.error());
  }
  // The process ends only after the installer was started; without an exit hook the call returns
  // success.
  if (hooks.exit_process) hooks.exit_process(0);
  return {};
}

}  // namespace mv::update::install
