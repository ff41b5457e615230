/*
 * Tests the external opener's URL checks against allow and deny scopes, and its grouping of
 * revealed paths by folder. A Recorder builds an ExternalOpener whose two callbacks only record
 * their arguments, so each test sees exactly what would reach the platform. URL tests use the
 * shipped global allow list. Reveal tests create files under the temp folder, and one of them
 * changes the process's current folder and restores it at the end.
 */
#include "state/opener/opener.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace mv;

namespace {

app::CallScopes shipped_scopes() {
  app::CallScopes s;
  for (const char* p : {"mailto:*", "tel:*", "http://*", "https://*"})
    s.global_allow.push_back({{"url", p}});
  return s;
}

// opened collects each URL handed on, and revealed collects each folder with the items selected in
// it. The callbacks capture this, so a copied Recorder would still record into the original.
struct Recorder {
  std::vector<std::string> opened;
  std::vector<std::pair<fs::path, std::vector<fs::path>>> revealed;
  state::ExternalOpener opener{
      [this](const std::string& t) -> Result<void> {
        opened.push_back(t);
        return {};
      },
      [this](const fs::path& f, const std::vector<fs::path>& items) -> Result<void> {
        revealed.emplace_back(f, items);
        return {};
      }};
};

TEST(Opener, UrlScope) {
  struct Case {
    const char* url;
    std::optional<std::string> with;
    const char* error;  // nullptr: opened
  } cases[] = {
      {"https://news.example.org/a?b#c", std::nullopt, nullptr},
      {"http://example.org/", std::nullopt, nullptr},
      {"mailto:support@example.org", std::nullopt, nullptr},
      {"tel:+15550100", std::nullopt, nullptr},
      {"file:///etc/passwd", std::nullopt, "Not allowed to open url file:///etc/passwd"},
      {"HTTPS://example.org/", std::nullopt, "Not allowed to open url HTTPS://example.org/"},
      {"https://example.org/", "firefox",
       "Not allowed to open url https://example.org/ with firefox"},
      {"javascript:alert(1)", std::nullopt, "Not allowed to open url javascript:alert(1)"},
  };
  // A fresh Recorder per case keeps recordings separate. The rows show that an unlisted scheme is
  // refused, that "HTTPS" in capitals is refused, and that naming a program with "with" is refused
  // too.
  for (const auto& c : cases) {
    Recorder r;
    auto res = r.opener.open_url(shipped_scopes(), c.url, c.with);
    // On refusal nothing reaches the open callback. On success exactly the given URL reaches it
    // once.
    if (c.error) {
      ASSERT_FALSE(res.has_value()) << c.url;
      EXPECT_EQ(res.error().message, c.error);
      EXPECT_TRUE(r.opened.empty());
    } else {
      EXPECT_TRUE(res.has_value()) << c.url;
      EXPECT_EQ(r.opened, std::vector<std::string>{c.url});
    }
  }
}

TEST(Opener, DenyWinsAndBadEntriesFail) {
  Recorder r;
  auto s = shipped_scopes();
  s.global_deny.push_back({{"url", "https://evil.example/*"}});
  EXPECT_EQ(r.opener.open_url(s, "https://evil.example/x", std::nullopt).error().message,
            "Not allowed to open url https://evil.example/x");
  // An allow entry keyed "path" instead of "url" makes the whole check fail, even for a URL that
  // would otherwise pass.
  s.command_allow.push_back({{"path", "/tmp"}});
  auto bad = r.opener.open_url(s, "https://example.org/", std::nullopt);
  ASSERT_FALSE(bad.has_value());
  // rfind with position 0 equals 0 only when the message begins with the prefix.
  EXPECT_EQ(bad.error().message.rfind("error deserializing scope: ", 0), 0u) << bad.error().message;
  EXPECT_TRUE(r.opened.empty());
}

TEST(Opener, RevealGroupsByFolderAndChecksEveryPathFirst) {
  auto dir = fs::temp_directory_path() / ("mv-reveal-" + std::to_string(::getpid()));
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  for (const char* f : {"a/1.txt", "a/2.txt", "b/3.txt"}) std::ofstream(dir / f) << "x";

  Recorder r;
  // Three files in two folders give two reveal calls. The first call is for folder a and holds
  // both of its files.
  ASSERT_TRUE(r.opener.reveal_items(
      {(dir / "a/1.txt").string(), (dir / "b/3.txt").string(), (dir / "a/2.txt").string()}));
  ASSERT_EQ(r.revealed.size(), 2u);
  EXPECT_EQ(r.revealed[0].first, dir / "a");
  EXPECT_EQ(r.revealed[0].second.size(), 2u);

  Recorder r2;
  // One missing path fails the whole call before anything is revealed, so r2.revealed stays empty
  // even though the other file exists.
  EXPECT_EQ(r2.opener.reveal_items({(dir / "a/1.txt").string(), (dir / "missing").string()})
                .error()
                .message,
            "path doesn't exist");
  EXPECT_EQ(r2.opener.reveal_items({""}).error().message, "cannot make an empty path absolute");
  // The root of the current folder's file system: "/", or a drive's root on Windows.
  const std::string root = fs::current_path().root_path().string();
  EXPECT_EQ(r2.opener.reveal_items({root}).error().message, "Path doesn't have a parent: " + root);
  // An empty list succeeds and reveals nothing.
  EXPECT_TRUE(r2.opener.reveal_items({}).has_value());
  EXPECT_TRUE(r2.revealed.empty());
  fs::remove_all(dir);
}

TEST(Opener, RevealResolvesRelativePathsByNameBeforeLookingThemUp) {
  auto dir = fs::temp_directory_path() / ("mv-reveal-rel-" + std::to_string(::getpid()));
  fs::create_directories(dir / "sub");
  // The folder is made canonical so that expected paths match the current folder as the system
  // reports it back.
  dir = fs::canonical(dir);  // as the current folder reads back
  for (const char* f : {"a.txt", "b.txt"}) std::ofstream(dir / f) << "x";
  auto cwd = fs::current_path();
  // Changes the current folder for the whole process, so relative paths below resolve against dir.
  fs::current_path(dir);
  using Groups = std::vector<std::pair<fs::path, std::vector<fs::path>>>;
  struct Case {
    std::vector<std::string> paths;
    Groups groups;
  } cases[] = {
      // "nosuch" need not exist: ".." cancels it by name.
      {{"nosuch/../a.txt"}, {{dir, {dir / "a.txt"}}}},
      // The current folder itself, selected in its parent.
      {{"./"}, {{dir.parent_path(), {dir}}}},
      {{"."}, {{dir.parent_path(), {dir}}}},
      // Both land in the current folder: one group, not one per spelling.
      {{"a.txt", "sub/../b.txt"}, {{dir, {dir / "a.txt", dir / "b.txt"}}}},
      {{"sub/./"}, {{dir, {dir / "sub"}}}},
  };
  // Paths are normalized by name: ".." removes the preceding part, "." and trailing slashes drop,
  // and paths in the same folder form one group.
  for (const auto& c : cases) {
    Recorder r;
    auto res = r.opener.reveal_items(c.paths);
    EXPECT_TRUE(res.has_value()) << c.paths[0] << ": " << (res ? "" : res.error().message);
    EXPECT_EQ(r.revealed, c.groups) << c.paths[0];
  }
  Recorder r;
  // "sub/.." cancels out by name, leaving nosuch.txt directly in dir, which does not exist.
  EXPECT_EQ(r.opener.reveal_items({"sub/../nosuch.txt"}).error().message, "path doesn't exist");
  fs::current_path(cwd);
  fs::remove_all(dir);
}

}  // namespace
