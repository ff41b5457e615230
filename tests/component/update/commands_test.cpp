// The four update commands through the real bridge ("ipc" scheme, permission check,
// channels and resource tables on the headless backend) against a loopback server, with
// packages signed by the minisign command and installers made by makensis.
#include "update/plugin/commands.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <regex>

#include "app/app.hpp"
#include "bridge/install.hpp"
#include "bridge/permissions.hpp"
#include "bridge/scripts.hpp"
#include "installers.hpp"
#include "platform/headless/headless.hpp"
#include "platform/system.hpp"
#include "tests/component/user_folders.hpp"
#include "update/plugin/updater_plugin.hpp"
#include "update_fixture.hpp"

namespace mv::testing {
namespace {

// The same key goes to the app builder and its init script, and each request sends it in
// Kestrin-Invoke-Key.
const std::string kKey = "abcdefghij0123456789";
// Must equal the 55 used in kChannelArg and in channel_messages' patterns.
constexpr std::uint32_t kChannel = 55;

// An "updater" plugin that forwards every invocation to the test's UpdateCommands, so page calls
// reach the commands with the fake launcher, exit hook and system.
class TestUpdater final : public app::Plugin {
 public:
  explicit TestUpdater(update::UpdateCommands& commands) : commands_(commands) {}
  std::string_view name() const override { return "updater"; }
  bool handle(app::Invocation& inv) override { return commands_.handle(inv); }

 private:
  update::UpdateCommands& commands_;
};

struct Reply {
  std::string kind;  // "ok" or "error"
  std::string body;
  json value;
};

class Commands : public UpdateFixture {
 protected:
  // The packages are built once per suite and shared by every test, and deleted after the last
  // test.
  static void SetUpTestSuite() { packages_ = new Packages(); }
  static void TearDownTestSuite() {
    delete packages_;
    packages_ = nullptr;
  }

  // Each test gets its own user folders, and the temporary-folder variable points into the test
  // directory, where installer_path looks. The package is served in three pieces: for 10 bytes, 3,
  // 3 and 10 - 2*3 = 4. The manifest then announces 1.2.0.
  void SetUp() override {
    UpdateFixture::SetUp();
    folders_.emplace("com.marrowvalegame.desktop");
    old_tmpdir_ = sys::environment_variable(temp_variable());
    set_environment(temp_variable(), dir.path().string());  // where installers are written
    package = packages_->nsis;
    const std::size_t rest = package.size() - 2 * (package.size() / 3);
    route("/pkg", {{"body_b64", base64_of(package)},
                   {"pieces", {package.size() / 3, package.size() / 3, rest}}});
    announce("1.2.0");
  }
  void TearDown() override {
    // The app goes before the folders it uses, and the old temporary variable is restored.
    app_.reset();
    folders_.reset();
    set_environment(temp_variable(), old_tmpdir_);
  }
  // The variable naming the temporary folder.
  static const char* temp_variable() {
    return std::string(sys::os_name()) == "windows" ? "TMP" : "TMPDIR";
  }

  void announce(const std::string& version) {
    // The manifest points at "/pkg" with a signature over the served package, so downloads verify.
    route("/manifest", {{"body", manifest(version, url("/pkg"), sign("pkg", package)).dump()}});
  }

  // The shell with the bridge and the updater; `launch_error` makes every start fail.
  // With `shipped_section` the shell's own updater plugin reads it, as at start-up, and
  // checks with the context of the running build instead of the fixture's.
  void build(std::optional<std::string> launch_error = std::nullopt,
             std::optional<json> shipped_section = std::nullopt) {
    // The launcher records each start as "file | params" under the mutex that launches() reads
    // with. The exit hook fulfils `exited_` with the code.
    commands_ = std::make_unique<update::UpdateCommands>(settings({url("/manifest")}), context());
    commands_->set_launcher(
        [this, launch_error](const std::string& file, const std::string& params) -> Result<void> {
          std::lock_guard lock(mutex_);
          launches_.push_back(file + " | " + params);
          if (launch_error) return fail(*launch_error);
          return {};
        });
    commands_->set_exit([this](int code) { exited_.set_value(code); });
    // The system packages are checked against; one test switches it to "linux" after building.
    commands_->set_system("windows");

    app::ShellSettings s;
    s.product_name = "Marrowvale Online";
    s.version = "1.0.0";
    s.parsed_version = *SemVer::parse("1.0.0");
    s.identifier = folders_->identifier();
    platform::WindowDefinition main;
    main.label = "main";
    main.url = "https://game.example/play";
    main.use_https_scheme = true;
    s.windows = {main};
    // The shipped permission table, so each call passes the real permission check.
    s.permissions = &bridge::shipped_permission_table();
    app::AppBuilder builder(kKey, bridge::init_script(kKey, "linux"));
    bridge::install(builder);
    if (shipped_section) {
      s.plugins["updater"] = *shipped_section;
      builder.plugin(std::make_unique<update::UpdaterPlugin>());
    } else {
      builder.plugin(std::make_unique<TestUpdater>(*commands_));
    }
    auto backend = std::make_unique<platform::headless::HeadlessBackend>();
    // A raw pointer kept before the app takes ownership; valid only while `app_` lives.
    backend_ = backend.get();
    auto app = builder.build(s, std::move(backend));
    ASSERT_TRUE(app) << app.error().message;
    app_ = std::move(*app);
    ASSERT_TRUE(app_->create_window(main));
    view_ = backend_->web_view("main");
  }

  // A POST on the "ipc" scheme to "plugin:updater|<command>", percent-encoded. The Origin differs
  // by system. The returned future is fulfilled when the web view answers.
  std::future<platform::SchemeResponse> send(const std::string& command, const json& args) {
    platform::SchemeRequest r;
    r.method = "POST";
    r.url = "ipc://localhost/plugin%3Aupdater%7C" + command;
    r.headers.add("Content-Type", "application/json");
    r.headers.add("Origin", std::string(sys::os_name()) == "windows" ? "https://kestrin.localhost"
                                                                     : "kestrin://localhost");
    r.headers.add("Kestrin-Callback", "1");
    r.headers.add("Kestrin-Error", "2");
    r.headers.add("Kestrin-Invoke-Key", kKey);
    const std::string body = args.dump();
    r.body.assign(body.begin(), body.end());
    return view_->request("ipc", std::move(r));
  }

  Reply wait(std::future<platform::SchemeResponse>& f) {
    // The backend's pending work is run between short waits until the answer arrives.
    while (f.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
      backend_->run_pending();
    auto r = f.get();
    const std::string* kind = r.headers.find("Kestrin-Response");
    std::string body(r.body.begin(), r.body.end());
    // The body is parsed as JSON, so a reply that is not JSON throws here.
    return {kind ? *kind : "<none>", body, json::parse(body)};
  }
  Reply call(const std::string& command, const json& args) {
    auto f = send(command, args);
    return wait(f);
  }
  std::uint32_t rid_of(const Reply& r) {
    EXPECT_EQ(r.kind, "ok") << r.value.dump();
    // A check answers with an object holding "rid", and a download with a bare number.
    return r.value.is_object() ? r.value["rid"].get<std::uint32_t>() : r.value.get<std::uint32_t>();
  }

  // The messages sent on the test's channel, as "<index> <message JSON>", and "end <n>".
  std::vector<std::string> channel_messages() const {
    static const std::regex message(
        R"(^window\.__KESTRIN_INTERNALS__\.runCallback\(55, \{ message: (.*), index: (\d+) \}\)$)");
    static const std::regex end(
        R"(^window\.__KESTRIN_INTERNALS__\.runCallback\(55, \{ end: true, index: (\d+) \}\)$)");
    std::vector<std::string> out;
    for (const auto& s : view_->scripts()) {
      std::smatch m;
      if (std::regex_match(s, m, message))
        out.push_back(m[2].str() + " " + m[1].str());
      else if (std::regex_match(s, m, end))
        out.push_back("end " + m[1].str());
    }
    return out;
  }

  // Waits for the exit hook; the call must stay unanswered.
  void expect_exit_without_reply(std::future<platform::SchemeResponse>& reply) {
    auto exited = exited_.get_future();
    for (int i = 0;
         i < 10000 && exited.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready;
         ++i)
      backend_->run_pending();
    ASSERT_EQ(exited.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(exited.get(), 0);
    // Once the task is over its responder is dropped unanswered: the request's promise
    // breaks instead of carrying a reply.
    if (reply.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) {
      try {
        auto r = reply.get();
        ADD_FAILURE() << "replied: " << std::string(r.body.begin(), r.body.end());
      } catch (const std::future_error& e) {
        EXPECT_EQ(e.code(), std::future_errc::broken_promise);
      }
    }
  }

  std::vector<std::string> launches() {
    std::lock_guard lock(mutex_);
    return launches_;
  }
  // The folder named "<product>-1.2.0-updater-..." in the test directory holds the installer. An
  // empty path means none was found, so fs::exists is false.
  fs::path installer_path() const {
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("Marrowvale Online-1.2.0-updater-"))
        return e.path() / "Marrowvale Online-1.2.0-installer.exe";
    return {};
  }

  std::string package;
  std::unique_ptr<update::UpdateCommands> commands_;
  platform::headless::HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<app::ShellApp> app_;
  std::shared_ptr<platform::headless::HeadlessWebView> view_;
  std::mutex mutex_;
  std::vector<std::string> launches_;
  std::promise<int> exited_;
  std::optional<std::string> old_tmpdir_;
  std::optional<OwnUserFolders> folders_;
  static inline Packages* packages_ = nullptr;
};

// The channel argument form the bridge parses; any other text, such as "channel", is rejected.
const std::string kChannelArg = "__CHANNEL__:55";

// The reply's keys come in a fixed order, checked as text up to rawJson. Each check stores a new
// resource, so two checks leave two. An announced 1.0.0 is no update, gives null and adds no
// resource.
TEST_F(Commands, CheckRepliesWithMetadataInKeyOrder) {
  build();
  auto first = call("check", json::object());
  ASSERT_EQ(first.kind, "ok") << first.body;
  const auto rid = first.value["rid"].get<std::uint32_t>();
  EXPECT_EQ(
      first.body.substr(0, first.body.find(",\"rawJson\":")),
      R"({"rid":)" + std::to_string(rid) +
          R"(,"currentVersion":"1.0.0","version":"1.2.0","date":"2024-05-01T12:00:00Z","body":"Release notes")");
  EXPECT_EQ(first.value["rawJson"]["platforms"]["windows-x86_64"]["url"], url("/pkg"));

  const auto second = rid_of(call("check", json::object()));
  EXPECT_NE(second, rid);
  EXPECT_EQ(app_->webview_resources("main")->size(), 2u);

  announce("1.0.0");
  auto none = call("check", json::object());
  EXPECT_EQ(none.kind, "ok");
  EXPECT_TRUE(none.value.is_null());
  EXPECT_EQ(app_->webview_resources("main")->size(), 2u);
}

// The channel gets Started with the content length, a Progress per chunk, Finished, then the end
// marker, all with consecutive indices. Three served pieces give at least 6 messages.
TEST_F(Commands, DownloadReportsProgressOnTheChannelThenRepliesWithAPackage) {
  build();
  const auto update = rid_of(call("check", json::object()));
  auto reply = call("download", {{"rid", update}, {"onEvent", kChannelArg}});
  ASSERT_EQ(reply.kind, "ok") << reply.body;
  // Everything the page got on the channel was sent before the reply.
  const auto messages = channel_messages();
  // Wine's WinHTTP fills its whole read buffer before it returns: fewer progress messages.
  ASSERT_GE(messages.size(), running_under_wine() ? 4u : 6u);
  EXPECT_EQ(messages.front(), R"(0 {"event":"Started","data":{"contentLength":)" +
                                  std::to_string(package.size()) + "}}");
  std::size_t received = 0;
  // The messages between Started and the last two (Finished and end) must all be Progress, and
  // their chunk lengths must add up to the package size.
  for (std::size_t i = 1; i + 2 < messages.size(); ++i) {
    const std::string prefix = std::to_string(i) + R"( {"event":"Progress","data":{"chunkLength":)";
    ASSERT_EQ(messages[i].rfind(prefix, 0), 0u) << messages[i];
    received += std::stoul(messages[i].substr(prefix.size()));
  }
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(messages[messages.size() - 2],
            std::to_string(messages.size() - 2) + R"( {"event":"Finished"})");
  EXPECT_EQ(messages.back(), "end " + std::to_string(messages.size() - 1));

  auto bytes =
      app_->webview_resources("main")->get_as<update::DownloadedPackageResource>(rid_of(reply));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string((*bytes)->package.bytes.begin(), (*bytes)->package.bytes.end()), package);
}

// Headers given to a download are sent on that download only. The second download falls back to
// the check's headers, so the tokens come out "download" then "check".
TEST_F(Commands, HeadersOfADownloadApplyToThatDownloadOnly) {
  build();
  const auto update =
      rid_of(call("check", {{"headers", json::array({json::array({"X-Token", "check"})})}}));
  ASSERT_EQ(call("download", {{"rid", update},
                              {"onEvent", kChannelArg},
                              {"headers", json::array({json::array({"X-Token", "download"})})}})
                .kind,
            "ok");
  ASSERT_EQ(call("download", {{"rid", update}, {"onEvent", kChannelArg}}).kind, "ok");
  std::vector<std::string> tokens;
  for (const auto& r : server().requests()) {
    if (r["path"] != "/pkg") continue;
    for (const auto& h : r["headers"])
      if (h[0] == "X-Token") tokens.push_back(h[1]);
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"download", "check"}));
}

TEST_F(Commands, ResourceIdsOfTheWrongKindOrUnknown) {
  build();
  const auto update = rid_of(call("check", json::object()));
  const auto bytes = rid_of(call("download", {{"rid", update}, {"onEvent", kChannelArg}}));
  // The smallest id from 1 that is neither live resource.
  std::uint32_t unknown = 1;
  while (unknown == update || unknown == bytes) ++unknown;
  auto invalid = [](std::uint32_t id) {
    return "The resource id " + std::to_string(id) + " is invalid.";
  };
  struct Case {
    const char* command;
    json args;
    std::string message;
  };
  // The error names the first id found to be wrong. An install with updateRid=bytes names bytes,
  // and one with both ids set to update names update, the wrong kind for bytesRid.
  const Case cases[] = {
      {"download", {{"rid", bytes}, {"onEvent", kChannelArg}}, invalid(bytes)},
      {"download", {{"rid", unknown}, {"onEvent", kChannelArg}}, invalid(unknown)},
      {"install", {{"updateRid", bytes}, {"bytesRid", update}}, invalid(bytes)},
      {"install", {{"updateRid", update}, {"bytesRid", update}}, invalid(update)},
      {"download_and_install", {{"rid", bytes}, {"onEvent", kChannelArg}}, invalid(bytes)},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, c.args);
    EXPECT_EQ(r.kind, "error") << c.command;
    EXPECT_EQ(r.value, c.message) << c.command << " " << c.args.dump();
  }
  // No failed call started an installer.
  EXPECT_TRUE(launches().empty());
}

TEST_F(Commands, MalformedArguments) {
  build();
  struct Case {
    const char* command;
    json args;
    const char* message;
  };
  const Case cases[] = {
      {"check",
       {{"headers", json::array({json::array({"A", "1"})})}, {"timeout", -1}},
       "invalid args `timeout` for command `check`: invalid value: integer `-1`, expected u64"},
      {"check",
       {{"headers", json::object({{"X-A", "1"}})}},
       "invalid args `headers` for command `check`: invalid type: map, expected a sequence"},
      {"check",
       {{"headers", json::array({json::array({"A", "1", "2"})})}},
       "invalid args `headers` for command `check`: invalid length 3, expected a tuple of size 2"},
      {"check",
       {{"headers", json::array({json::array({"A", 1})})}},
       "invalid args `headers` for command `check`: invalid type: integer `1`, expected a string"},
      {"check",
       {{"proxy", 5}},
       "invalid args `proxy` for command `check`: invalid type: integer `5`, expected a string"},
      {"download",
       {{"onEvent", kChannelArg}},
       "invalid args `rid` for command `download`: command download missing required key rid"},
      {"download",
       {{"rid", 1}, {"onEvent", "channel"}},
       "invalid args `onEvent` for command `download`: invalid channel string"},
      {"install",
       {{"updateRid", 1}},
       "invalid args `bytesRid` for command `install`: command install missing required key "
       "bytesRid"},
      {"install",
       {{"updateRid", 1}, {"bytesRid", 2}, {"restartAfterInstall", "no"}},
       "invalid args `restartAfterInstall` for command `install`: invalid type: string \"no\", "
       "expected a boolean"},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, c.args);
    EXPECT_EQ(r.kind, "error");
    EXPECT_EQ(r.value, c.message) << c.args.dump();
  }
}

// A manifest without "url" makes the check fail, and the text arrives as an error reply.
TEST_F(Commands, CheckErrorsReachThePage) {
  build();
  route("/manifest", {{"body", R"({"version":"1.2.0"})"}});
  auto r = call("check", json::object());
  EXPECT_EQ(r.kind, "error");
  EXPECT_EQ(r.value, "the `url` field was not set on the updater response");
}

TEST_F(Commands, InstallStartsTheInstallerAndEndsWithoutAReply) {
  struct Case {
    json restart;
    const char* params;
  };
  // A null or true restart adds "/R /ARGS" and the process arguments after the executable, while
  // false leaves only "/P /UPDATE".
  const Case cases[] = {
      {nullptr, "/P /UPDATE /R /ARGS --flag"},
      {true, "/P /UPDATE /R /ARGS --flag"},
      {false, "/P /UPDATE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.restart.dump());
    // A fresh promise, since the previous case fulfilled it, and an empty launch list so each case
    // sees only its own start.
    exited_ = {};
    launches_.clear();
    build();
    const auto update = rid_of(call("check", json::object()));
    const auto bytes = rid_of(call("download", {{"rid", update}, {"onEvent", kChannelArg}}));
    auto reply =
        send("install",
             {{"updateRid", update}, {"bytesRid", bytes}, {"restartAfterInstall", c.restart}});
    // The app exits with 0 and the install call never gets an answer.
    expect_exit_without_reply(reply);
    const fs::path installer = installer_path();
    EXPECT_EQ(launches(), (std::vector<std::string>{installer.string() + " | " + c.params}));
    EXPECT_EQ(read_file(installer), package);
    // Every resource was freed before the installer started.
    EXPECT_EQ(app_->webview_resources("main")->size(), 0u) << "released before the start";
    app_.reset();
    // The app is dropped and the installer folder removed, so the next case's installer_path finds
    // only its own.
    fs::remove_all(installer.parent_path());
  }
}

TEST_F(Commands, DownloadAndInstallWithoutRelaunch) {
  build();
  const auto update = rid_of(call("check", json::object()));
  auto reply = send("download_and_install",
                    {{"rid", update}, {"onEvent", kChannelArg}, {"restartAfterInstall", false}});
  expect_exit_without_reply(reply);
  EXPECT_EQ(launches(), (std::vector<std::string>{installer_path().string() + " | /P /UPDATE"}));
  const auto messages = channel_messages();
  ASSERT_GE(messages.size(), 3u);
  // The whole download ran first: Finished is the last message before the end marker.
  EXPECT_EQ(messages[messages.size() - 2],
            std::to_string(messages.size() - 2) + R"( {"event":"Finished"})");
}

TEST_F(Commands, FailedStartRepliesWithItsTextAndLeavesNoValidIds) {
  // Every start fails with this text.
  build("Access is denied. (os error 5)");
  const auto update = rid_of(call("check", json::object()));
  const auto bytes = rid_of(call("download", {{"rid", update}, {"onEvent", kChannelArg}}));
  auto r = call("install", {{"updateRid", update}, {"bytesRid", bytes}});
  EXPECT_EQ(r.kind, "error");
  EXPECT_EQ(r.value, "Access is denied. (os error 5)");
  // The installer file written for the failed start is gone.
  EXPECT_FALSE(fs::exists(installer_path()));
  auto again = call("download", {{"rid", update}, {"onEvent", kChannelArg}});
  // The failed start still freed both ids, so the update id is now invalid.
  EXPECT_EQ(again.value, "The resource id " + std::to_string(update) + " is invalid.");
}

// An unrecognised package fails after the download completed, as the Finished message shows. The
// ids are kept, so downloading again works and nothing was started.
TEST_F(Commands, UnknownPackageFormatLeavesTheIdsValid) {
  route("/pkg", {{"body", "not an installer"}});
  route("/manifest",
        {{"body", manifest("1.2.0", url("/pkg"), sign("pkg", "not an installer")).dump()}});
  build();
  const auto update = rid_of(call("check", json::object()));
  auto r = call("download_and_install", {{"rid", update}, {"onEvent", kChannelArg}});
  EXPECT_EQ(r.value, "invalid updater binary format");
  const auto messages = channel_messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[messages.size() - 2],
            std::to_string(messages.size() - 2) + R"( {"event":"Finished"})");
  EXPECT_EQ(call("download", {{"rid", update}, {"onEvent", kChannelArg}}).kind, "ok");
  EXPECT_TRUE(launches().empty());
}

// A package the running system cannot install is refused before the clean-up.
TEST_F(Commands, PackageThisSystemCannotInstallLeavesTheIdsValid) {
  build();
  // Changed after build. TestUpdater forwards to this same object, so the change applies to the
  // page's calls.
  commands_->set_system("linux");
  const auto update = rid_of(call("check", json::object()));
  const auto bytes = rid_of(call("download", {{"rid", update}, {"onEvent", kChannelArg}}));
  auto r = call("install", {{"updateRid", update}, {"bytesRid", bytes}});
  EXPECT_EQ(r.kind, "error");
  EXPECT_EQ(r.value, "a Windows installer cannot be installed on linux");
  // A second install fails the same way, so the ids were still valid after the refusal.
  EXPECT_EQ(call("install", {{"updateRid", update}, {"bytesRid", bytes}}).value, r.value);
  EXPECT_TRUE(launches().empty());
}

// The platform key is what the shell built here really sends, and the maker tool built
// beside it asks for the same one. `uname` names the system and machine independently.
TEST_F(Commands, TheShellAndItsToolAskForThePlatformThisBuildRunsOn) {
  // The first line of `uname` output, lower-cased.
  auto uname = [](const char* flag) {
    auto r = run_command({"uname", flag});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string s = r.out.substr(0, r.out.find('\n'));
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  // The Windows build is made for x86-64 only, and its host cannot be asked.
  const std::string expected = std::string(sys::os_name()) == "windows"
                                   ? "/windows/x86_64/1.0.0"
                                   : "/" + uname("-s") + "/" + uname("-m") + "/1.0.0";

  route("*", {{"status", 204}});
  const std::string endpoint = url("/{{target}}/{{arch}}/{{current_version}}");
  char arg0[] = "marrowvale";
  char* argv[] = {arg0, nullptr};
  // Records argv so the check can read the executable's path.
  sys::record_startup(1, argv);  // the check reads the executable's path, as main() records it
  // The shipped plugin reads this section. The insecure-transport flag is needed because the
  // loopback endpoint uses http.
  build(std::nullopt, json{{"endpoints", {endpoint}},
                           {"pubkey", key().pubkey()},
                           {"dangerousInsecureTransportProtocol", true}});
  auto none = call("check", json::object());
  EXPECT_EQ(none.kind, "ok") << none.body;
  // The 204 gives no update, so the page gets "null".
  EXPECT_EQ(none.body, "null");
  ASSERT_EQ(server().requests().size(), 1u);
  EXPECT_EQ(server().requests().back()["path"], expected);

  // The tool checks the same endpoint with the same current version and must request the same
  // path.
  auto tool = run_command({update_tool().string(), "check", endpoint, "--insecure-transport",
                           "--current-version", "1.0.0"});
  EXPECT_EQ(tool.status, 0) << tool.err;
  EXPECT_EQ(server().requests().back()["path"], expected);
}

}  // namespace
}  // namespace mv::testing
