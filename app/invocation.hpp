#pragma once
// One decoded page call (`BridgeCall`), its answer (`BridgeResult`) and what a command
// handler receives (`Invocation`).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/one_shot.hpp"
#include "base/url.hpp"
#include "platform/webview.hpp"

namespace mv::app {

class ShellApp;

struct BridgeCall {
  std::string command;  // full name: "plugin:window|title"
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  Url call_url;  // "Origin" on the scheme route, the sending document on the message route
  std::variant<nlohmann::json, platform::Bytes> payload = nlohmann::json::object();
  platform::Headers headers;
  std::string invoke_key;
};

struct BridgeResult {
  enum class Kind { OkJson, OkBytes, Err };
  Kind kind = Kind::OkJson;
  std::string json;       // OkJson: JSON text; Err: JSON text of the error value
  platform::Bytes bytes;  // OkBytes

  // Values often repeat what a page sent (a command name, an argument), which need not be
  // valid UTF-8: each invalid byte is written as U+FFFD instead of failing the answer.
  static BridgeResult ok(const nlohmann::json& value) { return {Kind::OkJson, text_of(value), {}}; }
  static BridgeResult ok_json_text(std::string text) { return {Kind::OkJson, std::move(text), {}}; }
  static BridgeResult ok_bytes(platform::Bytes b) { return {Kind::OkBytes, {}, std::move(b)}; }
  static BridgeResult err(const nlohmann::json& value) { return {Kind::Err, text_of(value), {}}; }
  // Error value that is a message string.
  static BridgeResult err_message(const std::string& message) {
    return err(nlohmann::json(message));
  }
  bool is_ok() const { return kind != Kind::Err; }

 private:
  static std::string text_of(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
};

// Answers a call at most once; copies share state. Any thread.
using CallResponder = OneShot<BridgeResult>;

// Scope lists delivered with a call: the matched grants' command scopes and the
// plugin's global scope.
struct CallScopes {
  std::vector<nlohmann::json> command_allow, command_deny;
  std::vector<nlohmann::json> global_allow, global_deny;
};

struct Invocation {
  ShellApp& app;
  BridgeCall call;
  std::string plugin;   // "window"
  std::string command;  // the part after "|": "title"
  std::string window_label;
  std::string webview_label;
  std::shared_ptr<platform::WebView> webview;
  CallResponder respond;
  CallScopes scopes;
};

}  // namespace mv::app