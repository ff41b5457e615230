#pragma once
// Channels: ordered streams of messages from a command back to the page, and the
// shell-wide store of bodies too large to deliver inline.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/invocation.hpp"
#include "base/error.hpp"
#include "platform/webview.hpp"

namespace mv::bridge {

// A body delivered to the page: JSON text or raw bytes.
struct JsonText {
  std::string text;
};
using ChannelBody = std::variant<JsonText, platform::Bytes>;

inline constexpr std::size_t kInlineJsonLimit = 8192;  // inline when shorter
inline constexpr std::size_t kInlineBytesLimit = 1024;

// Bodies waiting for the page to fetch them with "plugin:__KESTRIN_CHANNEL__|fetch".
class PendingPayloadStore {
 public:
  // Stores `body` under a new data id (the next counter value not still present).
  std::uint32_t put(ChannelBody body);
  // Removes and returns the body; nullopt when absent.
  std::optional<ChannelBody> take(std::uint32_t id);
  std::size_t size() const;
  // Moves the counter to `id`, so that a test can run it past 2^32 - 1 without 2^32
  // stores.
  void set_next_id_for_test(std::uint32_t id);

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_ = 0;
  std::map<std::uint32_t, ChannelBody> entries_;
};

// The script that fetches stored body `data_id` and hands it to `then` (a JS
// expression taking `response`, e.g. "window.__KESTRIN_INTERNALS__.runCallback(7, response)").
std::string fetch_script(std::uint32_t data_id, std::string_view then);

// Script delivering `body` to callback `id` with no index (message-route results).
std::string direct_delivery_script(PendingPayloadStore& store, std::uint32_t id, ChannelBody body);

// `PageChannel`: the page's callback id, its web view and a message counter.
class PageChannel {
 public:
  PageChannel(std::uint32_t id, std::weak_ptr<platform::WebView> webview,
              std::shared_ptr<PendingPayloadStore> store);
  // Dropping the channel sends the end message.
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  std::uint32_t id() const { return id_; }
  // Sends one message; returns its index. Any thread.
  std::uint32_t send(ChannelBody body);
  std::uint32_t send_json(const nlohmann::json& value) { return send(JsonText{value.dump()}); }

 private:
  void evaluate(std::string script);
  std::uint32_t id_;
  std::weak_ptr<platform::WebView> webview_;
  std::shared_ptr<PendingPayloadStore> store_;
  std::atomic<std::uint32_t> counter_{0};
};

// "__CHANNEL__:<id>" -> id; fails with "invalid channel string" / "invalid channel ID".
Result<std::uint32_t> parse_channel_string(std::string_view text);

// Reads argument `key` of a call as a channel to the calling web view. Failures are the
// usual "invalid args" errors.
Result<std::shared_ptr<PageChannel>> channel_arg(const app::Invocation& inv, std::string_view key);

// An unsigned 32-bit decimal number with an optional leading "+".
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace mv::bridge