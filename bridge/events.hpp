#pragma once
// Events: named broadcasts to listeners that pages register through the "event" group.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace mv::app {
class ShellApp;
}  // namespace mv::app

namespace mv::bridge {

inline constexpr std::string_view kEventNameRule =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Unicode letters and digits, "-", "/", ":" and "_"; the empty name is valid.
bool is_valid_event_name(std::string_view name);

struct ListenerTarget {
  enum class Kind { Any, App, AnyLabel, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // for the labelled kinds

  static Result<ListenerTarget> from_json(const nlohmann::json& value);
  nlohmann::json to_json() const;
  // Whether a listener registered for this target receives an emission to `emitted`
  // (nullopt: emitted to everyone).
  bool receives(const std::optional<ListenerTarget>& emitted) const;
};

// Per web view label, per event name: (listener id, target).
class EventRegistry {
 public:
  std::uint32_t listen(const std::string& webview, const std::string& event, ListenerTarget target);
  void unlisten(const std::string& webview, const std::string& event, std::uint32_t id);
  // Ids of `webview`'s listeners for `event` that receive an emission to `target`.
  std::vector<std::uint32_t> matching(const std::string& webview, std::string_view event,
                                      const std::optional<ListenerTarget>& target) const;
  void drop(const std::string& webview);

 private:
  mutable std::mutex mutex_;
  std::atomic<std::uint32_t> next_id_{1};
  std::map<
      std::string,
      std::map<std::string, std::vector<std::pair<std::uint32_t, ListenerTarget>>, std::less<>>,
      std::less<>>
      listeners_;
};

// Delivers `event` with `payload` (null when absent) to the matching listeners of every
// web view. Any thread. Fails only for an invalid event name.
Result<void> emit(app::ShellApp& app, std::string_view event,
                  const nlohmann::json& payload = nullptr);
Result<void> emit_to(app::ShellApp& app, const ListenerTarget& target, std::string_view event,
                     const nlohmann::json& payload = nullptr);

// The script that registers listener `id` in the page (exposed for tests).
std::string listen_script(std::string_view event, std::uint32_t id, const ListenerTarget& target,
                          std::uint32_t handler);
std::string unlisten_script(std::string_view event, std::uint32_t id);
std::string emit_script(std::string_view event, const nlohmann::json& payload,
                        const std::vector<std::uint32_t>& ids);

}  // namespace mv::bridge