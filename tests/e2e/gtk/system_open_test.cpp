// The system open operation against the real desktop plumbing: a default handler
// registered in a temporary XDG data home, a private session bus (xsession.py --dbus)
// and, where a case wants one, a file manager answering ShowItems on that bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/system.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Returns the variable as a path and throws if it is unset or empty, so the handler setup never
// writes files relative to an empty path.
fs::path env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v)
    throw std::runtime_error(std::string(name) + " is not set; run inside xsession.py --dbus");
  return v;
}

// The test default handler: records each argument on a line of its own, then lingers,
// so a caller that waited for it would be seen waiting.
class Handler {
 public:
  // Writes three files: a recorder script, a desktop entry whose Exec runs it with %u, and a
  // mimeapps.list that makes that entry the default for the three URL schemes, folders and plain
  // text. GIO then launches the script for each open.
  Handler() {
    auto data = env_path("XDG_DATA_HOME");
    auto config = env_path("XDG_CONFIG_HOME");
    log_ = data / "opened.log";
    auto script = data / "record-open.sh";
    // The log path is written into the script in single quotes, so the script finds it without any
    // environment. printf puts each argument on its own line, and the sleep keeps the process
    // alive for 3 seconds.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                          << log_.string() << "'; done\nsleep 3\n";
    // Makes the script executable; without this the desktop entry's Exec could not run it.
    fs::permissions(script, fs::perms::owner_all);
    fs::create_directories(data / "applications");
    std::ofstream(data / "applications" / "mv-test-open.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test open\nExec=" << script.string() << " %u\n"
        << "MimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;inode/"
           "directory;"
           "text/plain;\n";
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\n"
                                               "x-scheme-handler/https=mv-test-open.desktop\n"
                                               "x-scheme-handler/http=mv-test-open.desktop\n"
                                               "x-scheme-handler/mailto=mv-test-open.desktop\n"
                                               "inode/directory=mv-test-open.desktop\n"
                                               "text/plain=mv-test-open.desktop\n";
  }

  // Re-reads the whole log on every call. Before the first open the log does not exist, the stream
  // fails, and the result is empty.
  std::vector<std::string> lines() const {
    std::ifstream in(log_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Waits for `n` lines in all.
  std::vector<std::string> wait(std::size_t n) const {
    // Polls every 10 ms, up to 500 times (about 5 seconds), then returns whatever is there, which
    // may be fewer than n lines. Callers check the count themselves.
    for (int i = 0; i < 500 && lines().size() < n; ++i) std::this_thread::sleep_for(10ms);
    return lines();
  }

 private:
  fs::path log_;
};

// A file manager on the session bus, on a connection and thread of its own.
class FileManager {
 public:
  // Blocks until serve has registered the object and requested the bus name, so a test can call
  // open as soon as the constructor returns.
  FileManager() {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    ready_cv_.wait(lock, [this] { return ready_; });
  }
  // serve sets loop_ before it sets ready_, so it is non-null here. Quitting makes serve leave
  // g_main_loop_run, tear down, and release the name before join returns.
  ~FileManager() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  // Returns a copy under the mutex, because the method handler appends on the server thread.
  std::vector<std::vector<std::string>> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void serve() {
    // With this context as thread default, the connection's method calls are dispatched by loop_
    // on this thread.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // A connection of its own, rather than the shared session connection, so closing it releases
    // the name and a later case sees no file manager.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    static const char* xml =
        "<node><interface name='org.freedesktop.FileManager1'>"
        "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
        "<arg type='s' name='startup_id' direction='in'/></method></interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    // Only a method handler is given; the interface has no properties.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
           GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
          auto* fm = static_cast<FileManager*>(self);
          if (g_strcmp0(method, "ShowItems") == 0) {
            GVariantIter* iter = nullptr;
            const gchar* startup = nullptr;
            // "(as&s)" yields an iterator that must be freed, and a startup id borrowed from
            // params without a copy.
            g_variant_get(params, "(as&s)", &iter, &startup);
            std::vector<std::string> uris;
            const gchar* uri = nullptr;
            while (g_variant_iter_next(iter, "&s", &uri)) uris.emplace_back(uri);
            g_variant_iter_free(iter);
            std::lock_guard lock(fm->mutex_);
            fm->calls_.push_back(uris);
          }
          // Every call, ShowItems or not, gets an empty reply, so the caller's synchronous call
          // can return.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    // The object is registered before the name is requested, so a call arriving once the name is
    // owned finds it.
    guint object = g_dbus_connection_register_object(
        bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, this, nullptr, nullptr);
    // Requests the well-known name synchronously; ready_ is set only after the bus has answered.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, &error);
    if (reply) g_variant_unref(reply);
    {
      // ready_ is set under the mutex and checked in the wait predicate, so the constructor cannot
      // miss the notification.
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    ready_cv_.notify_all();
    g_main_loop_run(loop_);
    // Runs once the loop has quit. Closing the connection drops the name ownership.
    g_dbus_connection_unregister_object(bus, object);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
  std::vector<std::vector<std::string>> calls_;
};

class SystemOpen : public ::testing::Test {
 protected:
  // One Handler serves the whole suite, so mimeapps.list exists before any open. The log therefore
  // accumulates across tests.
  static void SetUpTestSuite() {
    handler = new Handler();
    // The process id in the name keeps parallel runs from sharing a directory.
    root = fs::temp_directory_path() / ("mv-open-" + std::to_string(::getpid()));
    // The space checks that the folder reaches both the handler and ShowItems intact.
    fs::create_directories(root / "folder with space");
    std::ofstream(root / "notes.txt") << "hello\n";
  }
  static void TearDownTestSuite() {
    fs::remove_all(root);
    delete handler;
  }
  static std::string uri(const fs::path& p) {
    // g_filename_to_uri percent-encodes the path, so "folder with space" appears with %20 escapes.
    gchar* u = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    std::string s = u;
    g_free(u);
    return s;
  }
  static inline Handler* handler = nullptr;
  static inline fs::path root;
};

// The handler sleeps 3 seconds, so open must return within 2 seconds, and the log must then gain
// exactly one line equal to `received`.
TEST_F(SystemOpen, UrlsAndFilesGoToTheDefaultHandlerWithoutWaiting) {
  struct Case {
    std::string target, received;
  };
  const Case cases[] = {
      {"https://example.com/play?x=1#top", "https://example.com/play?x=1#top"},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9/"},
      {"mailto:someone@example.com?subject=hi", "mailto:someone@example.com?subject=hi"},
      // The launcher hands local files to the handler as absolute paths.
      {(root / "notes.txt").string(), (root / "notes.txt").string()},
  };
  // Counts lines left by earlier tests in the shared log.
  std::size_t before = handler->lines().size();
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto r = sys::open(c.target);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r) << c.target << ": " << r.error().message;
    EXPECT_LT(took, 2s) << "returned only after the handler finished: " << c.target;
    // ++before raises the expected total by one per case, for example from 0 to 1 for the first
    // case and to 4 after the fourth.
    auto lines = handler->wait(++before);
    ASSERT_EQ(lines.size(), before) << c.target;
    EXPECT_EQ(lines.back(), c.received);
  }
}

TEST_F(SystemOpen, FoldersGoToTheFileManagerSelectedElseOpenAsAFolder) {
  auto folder = root / "folder with space";
  std::size_t before = handler->lines().size();
  {
    // No file manager on the bus: the folder itself opens.
    ASSERT_TRUE(sys::open(folder.string()));
    // No FileManager exists yet, so no one owns the name and the default handler gets the folder.
    auto lines = handler->wait(before + 1);
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), folder.string());
  }
  {
    // The block scope makes the destructor release the name once the case is done.
    FileManager fm;
    // Relative, with a trailing separator: still the absolute folder itself.
    auto cwd = fs::current_path();
    // The working directory is restored before any assertion, so a failing ASSERT cannot leave it
    // changed.
    fs::current_path(root);
    auto r = sys::open("./folder with space/");
    fs::current_path(cwd);
    ASSERT_TRUE(r) << r.error().message;
    // Read right after open returns, with no waiting, so the ShowItems call must already have been
    // answered.
    auto calls = fm.calls();
    ASSERT_EQ(calls.size(), 1u);
    // Exactly one URI is expected: the absolute folder, without the trailing separator,
    // percent-encoded.
    EXPECT_EQ(calls[0], std::vector<std::string>{uri(folder)});
    // Gives a wrongly launched handler time to write before the count is checked.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(handler->lines().size(), before + 1) << "the default handler is not asked as well";
  }
}

TEST_F(SystemOpen, RefusalsCarryTheSystemTextAndCode) {
  auto missing = root / "missing.txt";
  // The first two schemes have no default application in mimeapps.list, and the file does not
  // exist. The messages must match in full, system text and code included.
  const std::pair<std::string, std::string> cases[] = {
      {"tel:+15550100", "Operation not supported (os error 95)"},
      {"mv-no-such-scheme:x", "Operation not supported (os error 95)"},
      {missing.string(), "Error when getting information for file \u201c" + missing.string() +
                             "\u201d: No such file or directory (os error 2)"},
  };
  for (const auto& [target, text] : cases) {
    auto r = sys::open(target);
    ASSERT_FALSE(r) << target;
    EXPECT_EQ(r.error().message, text);
  }
}

}  // namespace
}  // namespace mv
