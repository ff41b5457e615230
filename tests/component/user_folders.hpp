#pragma once
// Per-user folders of a test's own, so that tests never meet each other's files nor a
// player's. The application keeps its files in <roaming or local data folder>/<identifier>.
//
// On Linux the folders come from XDG_CONFIG_HOME and XDG_DATA_HOME: the test points them
// at a fresh temporary folder and keeps the identifier it asked for. On Windows they are
// the user's known folders, shared by every test of a run in the one Wine prefix, which no
// variable moves: the test gets an identifier of its own instead (the one it asked for
// with its process and test name appended), and its folders under both are removed before
// and after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/system.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace mv::testing {

class OwnUserFolders {
 public:
  explicit OwnUserFolders(std::string identifier) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? std::string(info->test_suite_name()) + "-" + info->name() : "none";
    for (char& c : test) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!plain) c = '-';
    }
#ifdef _WIN32
    identifier_ = identifier + "-test-" + std::to_string(GetCurrentProcessId()) + "-" + test;
    roaming_ = sys::roaming_data_dir().value();
    local_ = sys::local_data_dir().value();
#else
    identifier_ = std::move(identifier);
    root_ = std::filesystem::temp_directory_path() /
            ("mv-user-" + std::to_string(::getpid()) + "-" + test);
    std::filesystem::remove_all(root_);
    roaming_ = root_ / "config";
    local_ = root_ / "data";
    ::setenv("XDG_CONFIG_HOME", roaming_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", local_.c_str(), 1);
#endif
    remove();  // none of them exists yet: the application makes what it needs
  }
  ~OwnUserFolders() { remove(); }
  OwnUserFolders(const OwnUserFolders&) = delete;
  OwnUserFolders& operator=(const OwnUserFolders&) = delete;

  // The identifier the test's application must use.
  const std::string& identifier() const { return identifier_; }
  // The folders the application resolves its own folder under.
  const std::filesystem::path& roaming() const { return roaming_; }
  const std::filesystem::path& local() const { return local_; }
  // The application's own folders.
  std::filesystem::path roaming_app() const { return roaming_ / identifier_; }
  std::filesystem::path local_app() const { return local_ / identifier_; }

 private:
  void remove() const {
    std::error_code ec;
    if (!root_.empty()) {
      std::filesystem::remove_all(root_, ec);
    } else {
      std::filesystem::remove_all(roaming_app(), ec);
      std::filesystem::remove_all(local_app(), ec);
    }
  }

  std::string identifier_;
  std::filesystem::path root_, roaming_, local_;
};

}  // namespace mv::testing
