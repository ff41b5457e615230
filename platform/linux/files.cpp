// Replacing a file's whole content so that a crash at any instant leaves either the old
// file or the new one at its path.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/system.hpp"

namespace mv::sys {

namespace {

// Closes the descriptor and removes the temporary file unless the replacement went
// through.
class TempFile {
 public:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Closes the descriptor, reporting what close reports (a late write error included).
  Result<void> close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return std::unexpected(last_os_error());
    return {};
  }
  void keep() { path_.clear(); }

 private:
  int fd_;
  std::string path_;
};

Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> sync_directory(const std::filesystem::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_os_error());
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(os_error(err));
  return {};
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& path, std::string_view content) {
  // A name of its own in the same folder, so concurrent writers never share a temporary
  // file and the rename never crosses file systems.
  std::string pattern = path.string() + ".XXXXXX";
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_os_error());
  TempFile tmp(fd, pattern);
  if (auto r = write_all(tmp.fd(), content); !r) return r;
  if (::fsync(tmp.fd()) != 0) return std::unexpected(last_os_error());
  if (auto r = tmp.close(); !r) return r;
  if (::rename(tmp.path().c_str(), path.c_str()) != 0) return std::unexpected(last_os_error());
  tmp.keep();
  // The rename is durable once the folder's entry is on disk.
  return sync_directory(path.parent_path());
}

}  // namespace mv::sys
