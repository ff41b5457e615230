// The portable half of the seam: whatever thread calls a window, the backend's native
// window is only ever used, and released, on the UI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/headless/headless.hpp"

namespace mv {
namespace {

struct Record {
  std::atomic<int> title_calls{0};
  std::atomic<bool> off_ui_thread{false};
  std::atomic<bool> released{false};
};

// A headless window that notes the thread each call of the backend arrives on.
class RecordingWindow final : public platform::headless::HeadlessWindow {
 public:
  RecordingWindow(platform::headless::HeadlessBackend& backend, Record& record,
                  const platform::WindowDefinition& d)
      : platform::headless::HeadlessWindow(backend, d, std::nullopt, {}),
        backend_(backend),
        record_(record) {}
  ~RecordingWindow() override {
    note();
    record_.released = true;
  }
  Result<std::string> title() const override {
    note();
    ++record_.title_calls;
    return platform::headless::HeadlessWindow::title();
  }
  Result<void> set_title(const std::string& title) override {
    note();
    return platform::headless::HeadlessWindow::set_title(title);
  }
  Result<void> destroy() override {
    note();
    return platform::headless::HeadlessWindow::destroy();
  }

 private:
  void note() const {
    if (!backend_.on_ui_thread()) record_.off_ui_thread = true;
  }
  platform::headless::HeadlessBackend& backend_;
  Record& record_;
};

class RecordingBackend final : public platform::headless::HeadlessBackend {
 public:
  explicit RecordingBackend(Record& record) : record_(record) {}

 protected:
  Result<std::shared_ptr<platform::NativeWindow>> create_native_window(
      const platform::WindowDefinition& d, const std::optional<platform::Icon>&,
      platform::WindowEventSink) override {
    if (!on_ui_thread()) record_.off_ui_thread = true;
    return std::make_shared<RecordingWindow>(*this, record_, d);
  }

 private:
  Record& record_;
};

TEST(Seam, CallsFromAWorkerReachTheBackendOnTheUiThreadOnly) {
  Record record;
  RecordingBackend backend(record);
  platform::WindowDefinition d;
  d.label = "main";
  std::thread worker;
  int code = backend.run([&] {
    worker = std::thread([&] {
      auto created = backend.create_window(d, std::nullopt, {});
      if (created) {
        std::shared_ptr<platform::Window> w = std::move(*created);
        EXPECT_TRUE(w->set_title("renamed"));
        EXPECT_EQ(w->title().value_or(""), "renamed");
        EXPECT_TRUE(w->destroy());

        // Gone: answered without asking the backend, whichever call it is.
        auto title = w->title();
        EXPECT_EQ(title ? "answered" : title.error().message, "the window has been destroyed");
        platform::WebViewConfig config;
        config.label = "main";
        auto view = backend.create_web_view(w, config);
        EXPECT_EQ(view ? "created" : view.error().message, "the window has been destroyed");
        // The last reference goes here, on the worker.
      } else {
        ADD_FAILURE() << created.error().message;
      }
      backend.quit(3);
    });
  });
  worker.join();
  EXPECT_EQ(code, 3);
  EXPECT_EQ(record.title_calls, 1);
  EXPECT_TRUE(record.released) << "released before the loop ended";
  EXPECT_FALSE(record.off_ui_thread);
}

}  // namespace
}  // namespace mv
