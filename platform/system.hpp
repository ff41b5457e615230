#pragma once
// Operating-system services the portable core needs. One implementation per operating
// system (platform/linux/ here); nothing in this header names a platform type.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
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

// Replaces the whole content of the file at `path` (creating it) so that a crash at any
// instant leaves either the old file or the new one there, never a mix: the content goes
// to a temporary file of its own in the same folder, reaches the disk, and is renamed
// over `path`. The temporary file is removed on every failure. Concurrent calls for the
// same path do not disturb each other; the last rename wins.
Result<void> replace_file(const std::filesystem::path& path, std::string_view content);

// The executable path and argument list as the process was started. Recorded once by
// record_startup() at the top of main(); before that both are empty.
void record_startup(int argc, char** argv);
Result<std::filesystem::path> executable_path();
const std::vector<std::string>& startup_args();  // argv, program name first

// The value of the environment variable `name`, or nullopt when it is not set.
std::optional<std::string> environment_variable(const char* name);

// Runs `body` on a new thread called `name` with a stack of `stack_size` bytes and waits
// for it to finish. Where the system limits thread names, the name is cut to fit. Fails
// with the system's text when the thread cannot be created; `body` must not throw.
Result<void> run_on_new_thread(const std::string& name, std::size_t stack_size,
                               const std::function<void()>& body);

// Whether `c` is a letter or digit by the Unicode character classes.
bool is_unicode_alphanumeric(char32_t c);

// Starts an installer `file` with the command line `parameters` through the system
// shell, without waiting for it. Fails with a clear text where no installer can run.
Result<void> start_installer(const std::string& file, const std::string& parameters);

// Starts `program` with `args` (not including argv[0]) detached: the child inherits the
// working directory, environment and standard handles; nobody waits for it.
Result<void> spawn_detached(const std::filesystem::path& program,
                            const std::vector<std::string>& args);

// Hands a URL, file or folder to the system's default handler for its kind, without
// waiting for the handler. A refusal carries the system's text and " (os error N)".
Result<void> open(const std::string& target);

// Opens one file-manager window on `folder` with `items` (its children) selected.
Result<void> reveal(const std::filesystem::path& folder,
                    const std::vector<std::filesystem::path>& items);

// A range of address space that holds no memory until its front is committed: a block
// that grows in place, without copies, as far as its content reaches, and costs the
// system only what has been committed.
class ReservedBlock {
 public:
  ReservedBlock() = default;
  // Reserves at least `bytes` of address space; nothing is committed yet.
  static Result<ReservedBlock> reserve(std::size_t bytes);
  ReservedBlock(ReservedBlock&& other) noexcept { take(other); }
  ReservedBlock& operator=(ReservedBlock&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ReservedBlock(const ReservedBlock&) = delete;
  ReservedBlock& operator=(const ReservedBlock&) = delete;
  ~ReservedBlock();

  // Makes [data(), data() + bytes) readable and writable; `bytes` is at most reserved().
  // What is committed stays committed; a smaller `bytes` than committed() does nothing.
  // Fails with the system's text when it cannot have the memory.
  Result<void> commit(std::size_t bytes);

  std::uint8_t* data() const { return data_; }
  std::size_t reserved() const { return reserved_; }
  std::size_t committed() const { return committed_; }

 private:
  void release();
  void take(ReservedBlock& other) noexcept {
    data_ = std::exchange(other.data_, nullptr);
    reserved_ = std::exchange(other.reserved_, 0);
    committed_ = std::exchange(other.committed_, 0);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_size_ = std::exchange(other.mapping_size_, 0);
  }
  std::uint8_t* data_ = nullptr;
  std::size_t reserved_ = 0;
  std::size_t committed_ = 0;
  void* mapping_ = nullptr;  // what the system handed out; data_ may lie inside it
  std::size_t mapping_size_ = 0;
};

// The block at `data` will be filled once, front to back, and read back whole: back it
// with large pages where the system offers them, so that filling it takes a few hundred
// page faults instead of tens of thousands. Only a hint; nothing fails without it.
void advise_large_buffer(void* data, std::size_t size);

// Makes the pages of [data, data + size) present and writable without changing their
// contents, so that the writer later finds them ready. False when the system cannot.
bool prefault_buffer(void* data, std::size_t size);

[[noreturn]] void exit_process(int code);

// The operating-system name the page scripts receive ("linux", "windows", ...).
const char* os_name();

}  // namespace mv::sys