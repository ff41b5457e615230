// The desktop backend against the real engine and a real window manager (run inside
// xsession.py). Every test body runs on a worker thread while the UI thread runs the
// backend's loop, so each call also crosses the post-to-UI path.
#include "platform/backend.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace mv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Reads the scale the session is expected to run at; when the variable is unset the scale is 1,
// and a non-numeric value gives 0 through atoi.
int expected_scale() {
  const char* s = std::getenv("MV_EXPECT_SCALE");
  return s ? std::atoi(s) : 1;
}

template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout = 15s) {
  // Polls every 10 ms until pred holds or the timeout (15 s by default) runs out.
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last check after the deadline, so a condition that became true during the final sleep
  // still counts.
  return pred();
}

// A loopback HTTP server serving fixed pages, living on the UI thread's main context.
class PageServer {
 public:
  PageServer() {
    server_ = soup_server_new(nullptr, nullptr);
    // A null path registers the handler for every request path.
    soup_server_add_handler(
        server_, nullptr,
        [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
          auto* s = static_cast<PageServer*>(self);
          // Locked because page() may run on the test thread while the handler runs on the UI
          // thread.
          std::lock_guard lock(s->mutex_);
          auto it = s->pages_.find(path);
          if (it == s->pages_.end()) {
            soup_server_message_set_status(msg, 404, nullptr);
            return;
          }
          soup_server_message_set_status(msg, 200, nullptr);
          // ".bin" is something the engine cannot show: a download.
          const char* type =
              std::string_view(path).ends_with(".bin") ? "application/octet-stream" : "text/html";
          // SOUP_MEMORY_COPY makes libsoup copy the body, so the map entry may change after this
          // returns.
          soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, it->second.data(),
                                           it->second.size());
        },
        this, nullptr);
    GError* error = nullptr;
    // Port 0 lets the system choose a free port on the IPv4 loopback address; the chosen port is
    // read back from the server's URIs.
    soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    if (error) throw std::runtime_error(error->message);
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    // The URI list and each URI in it are released once the port has been read.
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~PageServer() { g_object_unref(server_); }
  void page(const std::string& path, std::string html) {
    std::lock_guard lock(mutex_);
    pages_[path] = std::move(html);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The origin has no path, which is the form of the Origin header the tests compare against.
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  SoupServer* server_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, std::string> pages_;
};

struct Message {
  std::string url, text;
};

// What the shell side saw, filled from the UI thread, read from the test thread.
struct Recorder {
  // Guards every field below: callbacks append on the UI thread while tests read on the worker.
  std::mutex mutex;
  std::vector<Message> messages;
  std::vector<platform::SchemeRequest> requests;
  std::vector<platform::WindowEvent> events;
  std::vector<std::string> new_windows;
  // Set by any callback that finds itself running off the UI thread; tests expect it to stay
  // false.
  bool off_ui_thread = false;

  std::vector<Message> snapshot() {
    std::lock_guard lock(mutex);
    return messages;
  }
  // Returns a copy of the first message whose text starts with the prefix, so nothing is shared
  // after the lock is released.
  std::optional<Message> find(const std::string& prefix) {
    std::lock_guard lock(mutex);
    for (auto& m : messages)
      if (m.text.starts_with(prefix)) return m;
    return std::nullopt;
  }
  std::optional<Message> wait(const std::string& prefix) {
    std::optional<Message> m;
    // The assignment inside the predicate keeps the message found; after the 15 s default timeout,
    // m is still nullopt.
    wait_until([&] { return (m = find(prefix)).has_value(); });
    return m;
  }
};

// A maximized, centred window whose minimum size lies below its size, so the tests can check both
// the clamp and the restored size.
platform::WindowDefinition main_definition() {
  platform::WindowDefinition d;
  d.label = "main";
  d.title = "Backend test";
  d.width = 1280;
  d.height = 760;
  d.min_width = 960;
  d.min_height = 560;
  d.center = true;
  d.maximized = true;
  return d;
}

// A loopback port nobody listens on (it was free a moment ago).
int closed_port() {
  // Binding to port 0 makes the system pick a free loopback port; closing the socket frees it
  // again with nobody listening.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  // A socket that failed to open short-circuits the condition, so bind is never called on a
  // negative descriptor.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    throw std::runtime_error("no free loopback port");
  ::close(fd);
  // The port comes back in network byte order and is converted to host order.
  return ntohs(a.sin_port);
}

// Copies the characters only, without a terminating null.
platform::Bytes bytes(std::string_view s) { return platform::Bytes(s.begin(), s.end()); }

class Backend_ : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new backend for each test, so no loop or window carries over from one test to the next.
    backend = platform::make_desktop_backend();
    // The folder is named after the process id, so every test in one process shares it.
    data_dir = std::filesystem::temp_directory_path() /
               ("mv-gtk-test-" + std::to_string(::getpid())) / "profile";
  }

  // Runs `body` on a worker thread while this thread runs the loop.
  void run(const std::function<void()>& body) {
    std::thread worker;
    // The lambda runs once the loop is up; the worker is captured by reference and joined only
    // after run() returns.
    backend->run([&] {
      worker = std::thread([&] {
        body();
        // Reached even when an ASSERT inside body fails, since that returns only from body, so the
        // loop always ends.
        backend->quit(0);
      });
    });
    worker.join();
  }

  std::shared_ptr<platform::Window> window(platform::WindowDefinition d = main_definition()) {
    auto w = backend->create_window(d, std::nullopt, [this](const platform::WindowEvent& e) {
      std::lock_guard lock(rec.mutex);
      if (!backend->on_ui_thread()) rec.off_ui_thread = true;
      rec.events.push_back(e);
    });
    EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().message);
    // Null on failure, which the test's own ASSERT_TRUE(w) then turns into a stop.
    return w ? *w : nullptr;
  }

  platform::WebViewConfig config(const std::string& start_url) {
    platform::WebViewConfig c;
    c.label = "main";
    c.start_url = start_url;
    c.data_dir = data_dir;
    c.on_message = [this](const std::string& label, const std::string& url,
                          const std::string& text) {
      std::lock_guard lock(rec.mutex);
      if (!backend->on_ui_thread()) rec.off_ui_thread = true;
      // Only one web view, labelled "main", is expected to post messages in these tests.
      EXPECT_EQ(label, "main");
      rec.messages.push_back({url, text});
    };
    return c;
  }

  std::shared_ptr<platform::WebView> web_view(const std::shared_ptr<platform::Window>& w,
                                              platform::WebViewConfig c) {
    auto v = backend->create_web_view(w, std::move(c));
    EXPECT_TRUE(v.has_value()) << (v ? "" : v.error().message);
    return v ? *v : nullptr;
  }

  std::unique_ptr<platform::Backend> backend;
  std::filesystem::path data_dir;
  Recorder rec;
};

// ---- windows ------------------------------------------------------------------------

TEST_F(Backend_, WindowFollowsItsDefinitionInPhysicalPixels) {
  int s = expected_scale();
  run([&] {
    auto w = window();
    ASSERT_TRUE(w);
    EXPECT_EQ(*w->scale_factor(), s);
    EXPECT_EQ(*w->title(), "Backend test");
    // The window manager answers asynchronously, so maximized is waited for rather than read right
    // away.
    ASSERT_TRUE(wait_until([&] { return *w->is_maximized(); })) << "starts maximized";
    EXPECT_TRUE(*w->is_visible());
    EXPECT_TRUE(*w->is_decorated());
    EXPECT_TRUE(*w->is_resizable());

    // Restored, the inner size is the definition's logical size times the scale.
    ASSERT_TRUE(w->unmaximize());
    ASSERT_TRUE(wait_until([&] {
      // For example, at scale 2 the restored inner size must be exactly 2560x1520.
      return !*w->is_maximized() && *w->inner_size() == platform::PhysicalSize{1280u * s, 760u * s};
    })) << w->inner_size()->width
        << "x" << w->inner_size()->height;
    // Centred on the only monitor.
    auto monitors = backend->monitors();
    ASSERT_EQ(monitors.size(), 1u);
    auto mon = monitors[0];
    auto centre_x = [&] { return w->outer_position()->x + w->outer_size()->width / 2.0; };
    // Centring is checked horizontally with a tolerance of 2 pixels per unit of scale.
    EXPECT_TRUE(wait_until([&] { return std::abs(centre_x() - mon.size.width / 2.0) <= 2.0 * s; }))
        << centre_x() << " vs " << mon.size.width / 2.0;
    EXPECT_EQ(*w->current_monitor(), mon);
    EXPECT_EQ(*w->primary_monitor(), mon);
    EXPECT_EQ(*w->monitor_from_point(mon.size.width - 1.0, mon.size.height - 1.0), mon);
    // A point 5 pixels right of the only monitor lies on none: the call succeeds but returns an
    // empty value.
    EXPECT_FALSE(w->monitor_from_point(mon.size.width + 5.0, 0)->has_value());

    // Never below the minimum size.
    ASSERT_TRUE(w->set_size({400, 300}));
    // A fixed sleep, because the expected outcome is that nothing changes, and there is no change
    // to wait for.
    std::this_thread::sleep_for(300ms);
    auto small = *w->inner_size();
    EXPECT_GE(small.width, 960u * s);
    EXPECT_GE(small.height, 560u * s);

    // A resize requested from here is reported back as an event in physical pixels.
    ASSERT_TRUE(w->set_size({1100u * s, 700u * s}));
    ASSERT_TRUE(wait_until([&] {
      std::lock_guard lock(rec.mutex);
      for (auto& e : rec.events)
        if (e.kind == platform::WindowEvent::Kind::Resized &&
            e.size == platform::PhysicalSize{1100u * s, 700u * s})
          return true;
      return false;
    }));
    ASSERT_TRUE(w->set_position({40 * s, 30 * s}));
    ASSERT_TRUE(wait_until([&] {
      return *w->outer_position() == platform::PhysicalPosition{40 * s, 30 * s};
    })) << w->outer_position()->x
        << "," << w->outer_position()->y;
    ASSERT_TRUE(wait_until([&] {
      std::lock_guard lock(rec.mutex);
      for (auto& e : rec.events)
        if (e.kind == platform::WindowEvent::Kind::Moved &&
            e.position == platform::PhysicalPosition{40 * s, 30 * s})
          return true;
      return false;
    }));
    auto inner = *w->inner_position();
    EXPECT_GE(inner.x, 40 * s);
    // Only the top edge must lie strictly inside, because the side borders may be zero pixels
    // wide.
    EXPECT_GT(inner.y, 30 * s) << "the caption lies between the outer and the inner top";

    // A maximized window leaves maximized mode when given a size.
    ASSERT_TRUE(w->maximize());
    ASSERT_TRUE(wait_until([&] { return *w->is_maximized(); }));
    // The size is given while the window is maximized; the window must leave maximized mode and
    // take exactly that size.
    ASSERT_TRUE(w->set_size({1000u * s, 600u * s}));
    ASSERT_TRUE(wait_until([&] {
      return !*w->is_maximized() && *w->inner_size() == platform::PhysicalSize{1000u * s, 600u * s};
    }));

    ASSERT_TRUE(w->set_fullscreen(true));
    // Fullscreen is checked against the monitor's full size.
    ASSERT_TRUE(wait_until([&] { return *w->is_fullscreen() && *w->inner_size() == mon.size; }));
    ASSERT_TRUE(w->set_fullscreen(false));
    ASSERT_TRUE(wait_until([&] { return !*w->is_fullscreen(); }));

    ASSERT_TRUE(w->minimize());
    ASSERT_TRUE(wait_until([&] { return *w->is_minimized(); }));
    // set_focus also has to bring back a minimized window, which the wait checks together with
    // focus.
    ASSERT_TRUE(w->set_focus());
    ASSERT_TRUE(wait_until([&] { return !*w->is_minimized() && *w->is_focused(); }))
        << "minimized " << *w->is_minimized() << " focused " << *w->is_focused();

    ASSERT_TRUE(w->set_title("Renamed"));
    EXPECT_EQ(*w->title(), "Renamed");
    ASSERT_TRUE(w->set_decorations(false));
    EXPECT_FALSE(*w->is_decorated());
    ASSERT_TRUE(w->hide());
    EXPECT_FALSE(*w->is_visible());
    ASSERT_TRUE(w->show());
    EXPECT_TRUE(*w->is_visible());

    // Closing as the user would: close requested, then destroyed, then nothing works.
    ASSERT_TRUE(w->close());
    ASSERT_TRUE(wait_until([&] {
      std::lock_guard lock(rec.mutex);
      // Waits for Destroyed to be the last event received, since events arrive asynchronously
      // after close().
      return !rec.events.empty() &&
             rec.events.back().kind == platform::WindowEvent::Kind::Destroyed;
    }));
    {
      std::lock_guard lock(rec.mutex);
      ASSERT_GE(rec.events.size(), 2u);
      // The event just before Destroyed must be CloseRequested, the order a user's close would
      // produce.
      EXPECT_EQ(rec.events[rec.events.size() - 2].kind,
                platform::WindowEvent::Kind::CloseRequested);
      EXPECT_FALSE(rec.off_ui_thread) << "events arrive on the UI thread";
    }
    // After destruction, getters and actions return errors instead of values.
    EXPECT_FALSE(w->title().has_value());
    EXPECT_FALSE(w->maximize().has_value());
  });
}

TEST_F(Backend_, WindowIconAndUnmaximizedStart) {
  run([&] {
    platform::WindowDefinition d = main_definition();
    d.maximized = false;
    d.center = false;
    d.x = 10;
    d.y = 20;
    // A 2 by 2 icon with 16 bytes, four per pixel.
    platform::Icon icon{2, 2, std::string(16, '\x7f')};
    // An empty event callback, so this window records nothing in rec.
    auto created = backend->create_window(d, icon, {});
    ASSERT_TRUE(created);
    auto w = *created;
    ASSERT_TRUE(wait_until([&] {
      return *w->outer_position() ==
             platform::PhysicalPosition{10 * expected_scale(), 20 * expected_scale()};
    }));
    EXPECT_FALSE(*w->is_maximized());
    // GTK may only be called on the UI thread; run_on_ui runs the lambda there and hands its
    // result back to the worker.
    bool has_icon = platform::run_on_ui(*backend, [] {
      GList* tops = gtk_window_list_toplevels();
      bool found = false;
      for (GList* l = tops; l; l = l->next)
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "Backend test") == 0)
          found = gtk_window_get_icon(GTK_WINDOW(l->data)) != nullptr;
      g_list_free(tops);
      return found;
    });
    EXPECT_TRUE(has_icon);
    ASSERT_TRUE(w->destroy());
  });
}

// What the window-state store does to a window it has just created maximized: move it and
// give it a size (leaving maximized mode) in the same turn of the loop, before the window
// manager has answered anything; and, for a placement saved maximized, maximize it again.
TEST_F(Backend_, PlacementAskedForBeforeTheWindowManagerAnswersHolds) {
  const unsigned s = static_cast<unsigned>(expected_scale());
  const platform::PhysicalPosition at{120 * expected_scale(), 80 * expected_scale()};
  const platform::PhysicalSize size{960u * s, 640u * s};
  run([&] {
    for (bool maximized : {false, true}) {
      std::shared_ptr<platform::Window> w;
      // Creation, move, resize and maximize all happen inside one call on the UI thread, so they
      // share a turn of the loop before the window manager has replied.
      platform::run_on_ui(*backend, [&] {
        w = window();
        // A return here leaves only the lambda; the ASSERT after it then stops the test.
        if (!w) return;
        EXPECT_TRUE(w->set_position(at));
        EXPECT_TRUE(w->set_size(size));
        if (maximized) {
          EXPECT_TRUE(w->maximize());
        }
      });
      ASSERT_TRUE(w);
      if (maximized) {
        ASSERT_TRUE(wait_until([&] { return *w->is_maximized(); }));
        // Leaving maximized mode must restore the position and size that were asked for before
        // maximize().
        ASSERT_TRUE(w->unmaximize());
      }
      EXPECT_TRUE(wait_until([&] {
        return !*w->is_maximized() && *w->outer_position() == at && *w->inner_size() == size;
      })) << (maximized ? "maximized, then un-maximized: " : "")
          << w->outer_position()->x << "," << w->outer_position()->y << " "
          << w->inner_size()->width << "x" << w->inner_size()->height
          << (*w->is_maximized() ? " maximized" : "");
      ASSERT_TRUE(w->destroy());
    }
  });
}

// ---- web views ----------------------------------------------------------------------

// A page that POSTs to the "ipc" scheme and reports what it got back.
constexpr const char* kFetchPage = R"(<!doctype html><title>fetch</title><script>
fetch('ipc://localhost/plugin%3Atest%7Cecho', {method: 'POST', body: '{"a":1}',
      headers: {'Content-Type': 'application/json', 'Kestrin-Callback': '7'}})
  .then(async r => window.webkit.messageHandlers.ipc.postMessage('fetched ' + JSON.stringify({
      status: r.status, response: r.headers.get('Kestrin-Response'), type: r.headers.get('Content-Type'),
      body: await r.text()})))
  .catch(e => window.webkit.messageHandlers.ipc.postMessage('fetched failed ' + e));
</script>)";

TEST_F(Backend_, SchemesCarryMethodHeadersBodyAndAnswersFromAnyThread) {
  PageServer server;
  server.page("/page", kFetchPage);
  run([&] {
    auto w = window();
    auto c = config("kestrin://localhost/index.html");
    // The page is served only for the exact start URL; any other URL gets text with no script, so
    // no "fetched" message ever arrives.
    c.schemes["kestrin"] = [](const std::string&, platform::SchemeRequest request,
                              platform::SchemeResponder respond) {
      platform::SchemeResponse r;
      r.headers.add("Content-Type", "text/html");
      r.body = bytes(request.url == "kestrin://localhost/index.html" ? kFetchPage : "wrong url");
      respond(std::move(r));
    };
    // Records the request, then answers 20 ms later from a detached thread, so the responder is
    // used from a thread that is not the UI thread.
    c.schemes["ipc"] = [this](const std::string& label, platform::SchemeRequest request,
                              platform::SchemeResponder respond) {
      EXPECT_EQ(label, "main");
      {
        std::lock_guard lock(rec.mutex);
        rec.requests.push_back(request);
      }
      // Answered later, from another thread.
      std::thread([respond] {
        std::this_thread::sleep_for(20ms);
        platform::SchemeResponse r;
        r.status = 200;
        r.headers.add("Access-Control-Allow-Origin", "*");
        // The page reads Kestrin-Response through the fetch API, which hides non-listed response
        // headers unless Expose-Headers names them.
        r.headers.add("Access-Control-Expose-Headers", "Kestrin-Response");
        r.headers.add("Kestrin-Response", "ok");
        r.headers.add("Content-Type", "application/json");
        r.body = bytes(R"({"echo":true})");
        respond(std::move(r));
      }).detach();
    };
    auto v = web_view(w, c);
    ASSERT_TRUE(v);

    auto local = rec.wait("fetched");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->url, "kestrin://localhost/index.html");
    // substr(8) drops the "fetched " prefix and leaves the JSON.
    auto answer = json::parse(local->text.substr(8));
    EXPECT_EQ(answer["status"], 200);
    EXPECT_EQ(answer["response"], "ok");
    EXPECT_EQ(answer["type"], "application/json");
    EXPECT_EQ(answer["body"], R"({"echo":true})");
    {
      std::lock_guard lock(rec.mutex);
      ASSERT_FALSE(rec.requests.empty());
      auto& post = rec.requests.back();
      EXPECT_EQ(post.method, "POST");
      EXPECT_EQ(post.url, "ipc://localhost/plugin%3Atest%7Cecho");
      // Looked up in lower case although the page sent Kestrin-Callback, so the lookup must ignore
      // case.
      ASSERT_TRUE(post.headers.find("kestrin-callback"));
      EXPECT_EQ(*post.headers.find("kestrin-callback"), "7");
      ASSERT_TRUE(post.headers.find("Origin"));
      // A page loaded from the custom scheme sends that scheme's origin.
      EXPECT_EQ(*post.headers.find("Origin"), "kestrin://localhost");
      EXPECT_EQ(post.body, bytes(R"({"a":1})"));
      // Cleared so the next wait can only find the remote page's message.
      rec.requests.clear();
      rec.messages.clear();
    }

    // The same call from a page on the network carries that page's origin.
    ASSERT_TRUE(v->navigate(server.url("/page")));
    auto remote = rec.wait("fetched");
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->url, server.url("/page"));
    EXPECT_EQ(json::parse(remote->text.substr(8))["response"], "ok") << remote->text;
    {
      std::lock_guard lock(rec.mutex);
      bool found = false;
      // Every POST in the list must carry the server's origin, and at least one POST must be
      // present.
      for (auto& r : rec.requests)
        if (r.method == "POST") {
          found = true;
          ASSERT_TRUE(r.headers.find("Origin"));
          EXPECT_EQ(*r.headers.find("Origin"), server.origin());
        }
      EXPECT_TRUE(found);
      EXPECT_FALSE(rec.off_ui_thread);
    }
    ASSERT_TRUE(w->destroy());
  });
}

TEST_F(Backend_, ScriptsRunFirstInOrderInEveryFrameAndMessagesNameTheirDocument) {
  PageServer top, other;
  top.page("/top",
           "<!doctype html><script>window.webkit.messageHandlers.ipc.postMessage('top sees ' + "
           "window.__seq.join())"
           "</script><iframe src='" +
               other.url("/frame") + "'></iframe>");
  other.page("/frame",
             "<!doctype html><script>window.webkit.messageHandlers.ipc.postMessage('frame sees ' + "
             "window.__seq.join())"
             "</script>");
  run([&] {
    auto w = window();
    auto c = config(top.url("/top"));
    // The first script starts the array whether or not it already exists; the second fails if the
    // first has not run, so "one,two" proves both ran, in order.
    c.scripts = {"window.__seq = (window.__seq || []).concat('one');", "window.__seq.push('two');"};
    auto v = web_view(w, c);
    ASSERT_TRUE(v);
    auto t = rec.wait("top sees");
    auto f = rec.wait("frame sees");
    ASSERT_TRUE(t && f);
    EXPECT_EQ(t->text, "top sees one,two");
    EXPECT_EQ(t->url, top.url("/top"));
    EXPECT_EQ(f->text, "frame sees one,two");
    // Each message must name its own document's URL, the frame's and not its parent's.
    EXPECT_EQ(f->url, other.url("/frame"))
        << "a cross-origin frame is never taken for the top page";

    // A reload gets the scripts again.
    {
      std::lock_guard lock(rec.mutex);
      rec.messages.clear();
    }
    // Loading the same URL again must run the scripts afresh in the new document.
    ASSERT_TRUE(v->navigate(top.url("/top")));
    auto again = rec.wait("top sees");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text, "top sees one,two");
    ASSERT_TRUE(w->destroy());
  });
}

TEST_F(Backend_, RouteKeptFromAnEarlierDocumentOfAFrameStaysSilent) {
  PageServer top, other;
  other.page("/frame", "<!doctype html><p>frame");
  // The page keeps the frame's postMessage from its first, blank document and calls it again after
  // the frame has navigated elsewhere.
  top.page("/top", R"(<!doctype html><script>
const post = (s) => window.webkit.messageHandlers.ipc.postMessage(s);
const frame = document.createElement('iframe');
document.documentElement.appendChild(frame);
const kept = frame.contentWindow.webkit.messageHandlers.ipc.postMessage;
kept('before');
frame.onload = () => { kept('stale'); setTimeout(() => post('done'), 200); };
frame.src = ')" + other.url("/frame") +
                       R"(';
</script>)");
  run([&] {
    auto w = window();
    auto v = web_view(w, config(top.url("/top")));
    // "done" is sent 200 ms after the frame loads, leaving time for the stale message to arrive if
    // it were ever sent.
    ASSERT_TRUE(rec.wait("done"));
    auto before = rec.find("before");
    ASSERT_TRUE(before);
    // The kept route works while its own document is still current, and is tagged with that
    // document's URL.
    EXPECT_EQ(before->url, "about:blank");
    EXPECT_FALSE(rec.find("stale")) << "sent with the URL of " << rec.find("stale")->url;
    ASSERT_TRUE(w->destroy());
  });
}

TEST_F(Backend_, NewWindowsGoThroughTheHandlerAndAllowedOnesAreBarePopups) {
  PageServer server;
  // Resolves to 'answered' or 'refused', so the top page can read whether the scheme served the
  // pop-up.
  const char* bare_probe =
      "window.__fetch = fetch('ipc://localhost/x', {method: 'POST'}).then(() => "
      "'answered', () => 'refused');";
  // The allowed pop-up opens one of its own (a sign-in chaining to another provider),
  // which the handler would deny: it is not asked, and the chained one is as bare.
  server.page("/popup", std::string("<!doctype html><title>popup</title><script>") + bare_probe +
                            "window.__chained = window.open('/chained');</script>");
  server.page("/chained", std::string("<!doctype html><title>chained</title><script>") +
                              bare_probe + "</script>");
  server.page("/top", R"(<!doctype html><script>
const post = (s) => window.webkit.messageHandlers.ipc.postMessage(s);
const denied = window.open('http://127.0.0.1:1/deny');
const w = window.open('/popup');
const poll = setInterval(async () => {
  if (!w.document || w.location.pathname !== '/popup' || w.document.readyState !== 'complete') return;
  clearInterval(poll);
  const c = w.__chained;
  while (!c || !c.document || c.location.pathname !== '/chained' || c.document.readyState !== 'complete')
    await new Promise((r) => setTimeout(r, 20));
  post('popup ' + JSON.stringify({denied: denied === null, seq: typeof w.__seq, ipc: typeof w.ipc,
                                  fetch: await w.__fetch, title: w.document.title,
                                  chained: {seq: typeof c.__seq, ipc: typeof c.ipc,
                                            webkit: typeof c.webkit, fetch: await c.__fetch,
                                            title: c.document.title}}));
  const a = document.createElement('a');
  a.href = 'mailto:someone@example.com'; a.target = '_blank';
  document.body.appendChild(a); a.click();
}, 20);
</script><body>)");
  run([&] {
    auto w = window();
    auto c = config(server.url("/top"));
    c.scripts = {"window.__seq = ['bridge'];"};
    c.schemes["ipc"] = [](const std::string&, platform::SchemeRequest,
                          platform::SchemeResponder respond) {
      platform::SchemeResponse r;
      r.headers.add("Access-Control-Allow-Origin", "*");
      respond(std::move(r));
    };
    // Allows only /popup; every other request, including mailto: links, is denied after being
    // recorded.
    c.new_window = [this](const Url& url, const platform::NewWindowFeatures&) {
      std::lock_guard lock(rec.mutex);
      if (!backend->on_ui_thread()) rec.off_ui_thread = true;
      rec.new_windows.push_back(url.href());
      return url.path() == "/popup" ? platform::NewWindowDecision::Allow
                                    : platform::NewWindowDecision::Deny;
    };
    auto v = web_view(w, c);
    auto popup = rec.wait("popup");
    ASSERT_TRUE(popup);
    // substr(6) drops the "popup " prefix.
    auto p = json::parse(popup->text.substr(6));
    EXPECT_EQ(p["denied"], true);
    EXPECT_EQ(p["seq"], "undefined") << "no shell scripts in a pop-up";
    EXPECT_EQ(p["ipc"], "undefined");
    EXPECT_EQ(p["fetch"], "refused") << "a pop-up is not served by the shell's schemes";
    EXPECT_EQ(p["title"], "popup");
    EXPECT_EQ(p["chained"], json::parse(R"({"seq": "undefined", "ipc": "undefined",
        "webkit": "undefined", "fetch": "refused", "title": "chained"})"));
    // The link's request reaches the handler whenever the engine gets to it: wait for it
    // rather than for a fixed time after the click.
    ASSERT_TRUE(wait_until([&] {
      std::lock_guard lock(rec.mutex);
      // Three requests are expected: the denied open, the pop-up and the mailto link. The chained
      // window must never reach the handler.
      return rec.new_windows.size() >= 3;
    }));
    {
      std::lock_guard lock(rec.mutex);
      std::vector<std::string> expected{"http://127.0.0.1:1/deny", server.url("/popup"),
                                        "mailto:someone@example.com"};
      // The order is the order the page asked in.
      EXPECT_EQ(rec.new_windows, expected);
      EXPECT_FALSE(rec.off_ui_thread);
    }
    // The pop-up has a plain window of its own.
    int windows = platform::run_on_ui(*backend, [] {
      GList* tops = gtk_window_list_toplevels();
      int n = 0;
      for (GList* l = tops; l; l = l->next)
        if (gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
            gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_TOPLEVEL)
          ++n;
      g_list_free(tops);
      return n;
    });
    // Three visible toplevels: the main window, the pop-up and the one it chained to.
    EXPECT_EQ(windows, 3);
    ASSERT_TRUE(w->destroy());
  });
}

TEST_F(Backend_, ScriptsEvaluatedFromWorkersRunInOrder) {
  PageServer server;
  server.page("/",
              "<!doctype html><script>window.__got = []; "
              "window.webkit.messageHandlers.ipc.postMessage('ready')</script>");
  run([&] {
    auto w = window();
    auto v = web_view(w, config(server.url("/")));
    ASSERT_TRUE(rec.wait("ready"));
    // Two hundred scripts posted from the worker must run in the order they were posted, which the
    // joined list checks.
    for (int i = 0; i < 200; ++i)
      v->evaluate_script("window.__got.push(" + std::to_string(i) + ")");
    v->evaluate_script(
        "window.webkit.messageHandlers.ipc.postMessage('got ' + window.__got.join())");
    auto got = rec.wait("got");
    ASSERT_TRUE(got);
    std::string expected = "got ";
    for (int i = 0; i < 200; ++i) expected += (i ? "," : "") + std::to_string(i);
    EXPECT_EQ(got->text, expected);
    EXPECT_EQ(*v->url(), server.url("/"));
    auto size = *v->size();
    EXPECT_EQ(size, *w->inner_size()) << "the web view fills the window";
    EXPECT_FALSE(v->set_devtools_open(true).has_value()) << "developer tools are off";
    ASSERT_TRUE(w->destroy());
    // Gone: dropped quietly.
    v->evaluate_script("1");
    EXPECT_FALSE(v->url().has_value());
  });
}

TEST_F(Backend_, OnlyTopLevelLoadsThatFailBeforeTheirDocumentAreReported) {
  // A port with no listener, so every load to it is refused.
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port());
  PageServer server;
  // The frame, the image and the fetch all fail, and "loaded" is posted 300 ms after onload so
  // their failures have time to be reported.
  server.page("/top",
              "<!doctype html><iframe src='" + closed + "/frame'></iframe><img src='" + closed +
                  "/img.png'><script>fetch('" + closed +
                  "/x').catch(() => {}); onload = () => setTimeout(() => "
                  "window.webkit.messageHandlers.ipc.postMessage('loaded'), 300);</script>");
  server.page("/file.bin", "not a page");
  std::mutex mutex;
  std::vector<platform::LoadFailure> failures;
  std::vector<std::string> commits;
  auto failed = [&] {
    std::lock_guard lock(mutex);
    return failures;
  };
  run([&] {
    auto w = window();
    auto c = config(server.url("/top"));
    c.on_load_failed = [&](const platform::LoadFailure& f) {
      std::lock_guard lock(mutex);
      failures.push_back(f);
      // Returning true claims the failure, which, as checked below, keeps the engine's error page
      // from replacing the document.
      return true;
    };
    c.on_load_committed = [&](const std::string& url) {
      std::lock_guard lock(mutex);
      commits.push_back(url);
    };
    auto v = web_view(w, c);
    // A frame, an image and a fetch that fail are the page's business.
    ASSERT_TRUE(rec.wait("loaded"));
    EXPECT_TRUE(failed().empty());

    // The top level to a closed port: reported once, in the shell's terms.
    ASSERT_TRUE(v->navigate(closed + "/play"));
    ASSERT_TRUE(wait_until([&] { return !failed().empty(); }));
    // The first failure recorded must be the top-level one.
    auto f = failed().front();
    EXPECT_EQ(f.error, platform::LoadError::ConnectionRefused) << f.message;
    EXPECT_EQ(f.url, closed + "/play");
    EXPECT_FALSE(f.message.empty());

    // Handled by the shell: no engine error page comes in its place; the last document
    // stays until the shell loads another.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(*v->url(), server.url("/top"));
    {
      std::lock_guard lock(mutex);
      // The failed navigation commits nothing, so the only commit is the first page's.
      EXPECT_EQ(commits, std::vector<std::string>{server.url("/top")});
    }

    // A load the engine stops on purpose (here: a download) is no network failure.
    ASSERT_TRUE(v->navigate(server.url("/file.bin")));
    ASSERT_TRUE(wait_until([&] { return failed().size() > 1; }));
    ASSERT_EQ(failed().size(), 2u);
    // The download ends the load with Cancelled, and it is the only other failure reported.
    EXPECT_EQ(failed()[1].error, platform::LoadError::Cancelled) << failed()[1].message;
    ASSERT_TRUE(w->destroy());
  });
}

TEST_F(Backend_, RequestsAnsweredOrDroppedAfterTheirViewIsGoneAreHarmless) {
  PageServer server;
  server.page("/",
              "<!doctype html><script>fetch('ipc://localhost/a', {method: 'POST'});"
              "fetch('ipc://localhost/b', {method: 'POST'});</script>");
  // Declared outside run(), so the responders outlive the loop and the view.
  std::vector<platform::SchemeResponder> held;
  std::mutex held_mutex;
  run([&] {
    auto w = window();
    auto c = config(server.url("/"));
    c.schemes["ipc"] = [&](const std::string&, platform::SchemeRequest,
                           platform::SchemeResponder respond) {
      std::lock_guard lock(held_mutex);
      // Responders are stored without being answered, so both requests stay pending until the view
      // is destroyed.
      held.push_back(respond);
    };
    auto v = web_view(w, c);
    ASSERT_TRUE(wait_until([&] {
      std::lock_guard lock(held_mutex);
      return held.size() >= 2;
    }));
    ASSERT_TRUE(w->destroy());
    std::this_thread::sleep_for(100ms);
    std::lock_guard lock(held_mutex);
    // One responder is called after its view is gone and the other is destroyed unanswered; the
    // test passes if neither does any harm.
    held[0](platform::SchemeResponse{});  // answered late, from this worker
    held.clear();                         // the other one dropped unanswered, from this worker
    // Gives the UI thread time to handle whatever the late answer and the drop posted to it.
    std::this_thread::sleep_for(200ms);
  });
}

TEST_F(Backend_, DataFolderIsCreatedWithItsParentsOrTheFailureReported) {
  PageServer server;
  server.page("/",
              "<!doctype html><script>localStorage.setItem('k', 'v');"
              "window.webkit.messageHandlers.ipc.postMessage('stored')</script>");
  auto root = data_dir.parent_path();
  // The per-process folder is removed first, so the web view has to create every parent of its
  // data folder.
  std::filesystem::remove_all(root);
  run([&] {
    auto w = window();
    auto c = config(server.url("/"));
    c.data_dir = root / "deep" / "er" / "profile";
    auto v = web_view(w, c);
    ASSERT_TRUE(rec.wait("stored"));
    EXPECT_TRUE(std::filesystem::is_directory(root / "deep" / "er" / "profile"));

    // A regular file stands where a folder is needed, so creating a folder beneath it must fail.
    std::ofstream(root / "file") << "x";
    auto bad = config(server.url("/"));
    bad.label = "other";
    bad.data_dir = root / "file" / "profile";
    auto w2 = window();
    auto failed = backend->create_web_view(w2, bad);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "Not a directory (os error 20)");
    ASSERT_TRUE(w->destroy());
    ASSERT_TRUE(w2->destroy());
  });
  std::filesystem::remove_all(root);
}

// A short silent WAV, so the test needs no sound device to start playing.
std::string silent_wav_data_url() {
  std::string wav = "RIFF";
  auto u32 = [&](std::uint32_t v) {
    // RIFF stores numbers little-endian, lowest byte first.
    for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto u16 = [&](std::uint16_t v) {
    wav.push_back(static_cast<char>(v & 0xff));
    wav.push_back(static_cast<char>(v >> 8));
  };
  const std::uint32_t samples = 8000;
  u32(36 + samples);
  wav += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(8000);
  u16(1);
  u16(8);
  wav += "data";
  u32(samples);
  // 0x80 is the midpoint of unsigned 8-bit samples, so every sample is silent.
  wav.append(samples, static_cast<char>(0x80));
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(wav.data()), wav.size());
  std::string url = std::string("data:audio/wav;base64,") + b64;
  // GLib allocates the encoded string, so it is freed once copied into url.
  g_free(b64);
  return url;
}

TEST_F(Backend_, MediaStartsWithoutAGestureOnlyWhenAutoplayIsOn) {
  PageServer server;
  server.page(
      "/",
      "<!doctype html><script>new Audio('" + silent_wav_data_url() +
          "').play().then(() => window.webkit.messageHandlers.ipc.postMessage('autoplay ok'),"
          " (e) => window.webkit.messageHandlers.ipc.postMessage('autoplay ' + e.name));</script>");
  run([&] {
    for (bool autoplay : {true, false}) {
      {
        std::lock_guard lock(rec.mutex);
        rec.messages.clear();
      }
      auto w = window();
      auto c = config(server.url("/"));
      // Only the first round relaxes the policy; in the second, play() must be refused.
      if (autoplay) c.browser_args = "--autoplay-policy=no-user-gesture-required";
      auto v = web_view(w, c);
      auto r = rec.wait("autoplay");
      ASSERT_TRUE(r);
      // The refusal is reported by the name of the DOMException.
      EXPECT_EQ(r->text, autoplay ? "autoplay ok" : "autoplay NotAllowedError");
      ASSERT_TRUE(w->destroy());
    }
  });
}

TEST_F(Backend_, CallsFromWorkersNeverHangWhenTheLoopEnds) {
  std::shared_ptr<platform::Window> w;
  std::atomic<bool> stop{false}, finished{false};
  std::thread worker;
  // Not using run(): the worker quits the loop itself at n == 50 and keeps calling title() while
  // the loop ends.
  backend->run([&] {
    w = *backend->create_window(main_definition(), std::nullopt, {});
    worker = std::thread([&] {
      for (int n = 0; !stop; ++n) {
        (void)w->title();
        if (n == 50) backend->quit(0);
      }
      finished = true;
    });
  });
  // Set only after run() has returned, so calls made during and after shutdown are exercised.
  stop = true;  // the worker may be inside a call right now
  // Checked before join(), which would otherwise block forever on a call that hangs.
  ASSERT_TRUE(wait_until([&] { return finished.load(); }, 5s))
      << "a call made as the loop ended never returned";
  worker.join();
  EXPECT_TRUE(w->destroy());
}

TEST_F(Backend_, QuitEndsTheLoopWithItsCode) {
  // quit() before any loop runs returns false.
  EXPECT_FALSE(backend->quit(3)) << "no loop yet";
  int code = backend->run([&] {
    EXPECT_TRUE(backend->on_ui_thread());
    EXPECT_TRUE(backend->running());
    // A detached thread quits from off the UI thread; run() must return the code it was given.
    std::thread([this] { backend->quit(7); }).detach();
  });
  EXPECT_EQ(code, 7);
  EXPECT_FALSE(backend->running());
}

}  // namespace
}  // namespace mv
