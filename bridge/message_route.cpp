// The message route: a call as a JSON text posted through the web view's message
// channel, answered by evaluating a script in the page.
#include <exception>

#include "app/args.hpp"
#include "base/json_read.hpp"
#include "base/json_text.hpp"
#include "bridge/core.hpp"
#include "bridge/scripts.hpp"
#include "bridge/text.hpp"

namespace mv::bridge {

namespace {

// The decoded call plus the page's report that custom-protocol calls are blocked, which decides
// how the answer is delivered.
struct DecodedMessage {
  app::BridgeCall call;
  bool custom_protocol_blocked = false;
};

// Returns a pointer into the object, so the caller can move the value out; the pointer is valid
// only while the object lives.
Result<nlohmann::json*> field(nlohmann::json& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end()) return fail("missing field `" + std::string(name) + "`");
  return &*it;
}

Result<DecodedMessage> decode(const std::string& text) {
  // Bounded: no frame's message nests deeper than the reader allows.
  auto parsed = json_read::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  nlohmann::json& m = *parsed;
  // The top-level value must be an object; arrays and scalars are rejected with a type mismatch.
  if (!m.is_object()) return fail(app::args::type_mismatch(m, "struct message"));

  DecodedMessage out;
  auto cmd = field(m, "cmd");
  if (!cmd) return std::unexpected(cmd.error());
  if (!(*cmd)->is_string()) return fail(app::args::type_mismatch(**cmd, "a string"));
  out.call.command = (*cmd)->get<std::string>();

  // Both ids must be present and convert to uint32; the first failure ends decoding.
  for (auto [name, target] :
       {std::pair{"callback", &out.call.callback}, std::pair{"error", &out.call.error}}) {
    auto v = field(m, name);
    if (!v) return std::unexpected(v.error());
    auto id = app::args::convert<std::uint32_t>(**v);
    if (!id) return std::unexpected(id.error());
    *target = *id;
  }

  auto payload = field(m, "payload");
  if (!payload) return std::unexpected(payload.error());
  out.call.payload = std::move(**payload);  // the page's value is moved, never copied

  auto key = field(m, "__KESTRIN_INVOKE_KEY__");
  if (!key) return std::unexpected(key.error());
  if (!(*key)->is_string()) return fail(app::args::type_mismatch(**key, "a string"));
  out.call.invoke_key = (*key)->get<std::string>();

  // Options and their headers are optional, and null counts as absent. A single non-string header
  // value fails the whole message.
  if (auto it = m.find("options"); it != m.end() && !it->is_null()) {
    if (!it->is_object()) return fail(app::args::type_mismatch(*it, "struct options"));
    if (auto h = it->find("headers"); h != it->end() && !h->is_null()) {
      if (!h->is_object()) return fail(app::args::type_mismatch(*h, "a map"));
      for (const auto& [name, value] : h->items()) {
        if (!value.is_string()) return fail(app::args::type_mismatch(value, "a string"));
        out.call.headers.add(name, value.get<std::string>());
      }
    }
    if (auto b = it->find("customProtocolIpcBlocked"); b != it->end() && !b->is_null()) {
      if (!b->is_boolean()) return fail(app::args::type_mismatch(*b, "a boolean"));
      out.custom_protocol_blocked = b->get<bool>();
    }
  }
  return out;
}

}  // namespace

// Errors always go to the error callback. Bytes, and JSON that starts with "{" or "[", go through
// the payload store unless the command is the fetch command or the page reports custom protocol
// blocked. Everything else is inlined: a result of "42" becomes run_callback(callback, "42").
std::string message_answer_script(PendingPayloadStore& store, std::string_view command,
                                  std::uint32_t callback, std::uint32_t error,
                                  bool custom_protocol_blocked, const app::BridgeResult& result) {
  try {
    if (!result.is_ok()) return run_callback(error, json_argument(result.json));
    const bool through_channel = command != kFetchCommand && !custom_protocol_blocked;
    if (result.kind == app::BridgeResult::Kind::OkBytes) {
      if (through_channel) return direct_delivery_script(store, callback, result.bytes);
      return run_callback(callback, bytes_json(result.bytes));
    }
    const bool structured =
        !result.json.empty() && (result.json.front() == '{' || result.json.front() == '[');
    if (through_channel && structured)
      return direct_delivery_script(store, callback, JsonText{result.json});
    return run_callback(callback, json_argument(result.json));
  } catch (const std::exception& e) {
    return run_callback(error, js_string(json_text::untagged(e.what())));
  }
}

void handle_message(app::ShellApp& app, const std::string& webview_label,
                    const std::string& source_url, const std::string& text) {
  auto webview = app.web_view(webview_label);
  // An unknown label drops the message, since there is no page to answer.
  if (!webview) return;
  Result<DecodedMessage> decoded = fail("");
  try {
    decoded = decode(text);
  } catch (const std::exception& e) {
    // Still a message that does not decode: the same console error, in the reader's words.
    decoded = fail(json_text::untagged(e.what()));
  }
  if (!decoded) {
    // Decode failures reach only the page's console; no callback runs, since the ids may be
    // unknown.
    webview->evaluate_script("console.error(" + js_string(decoded.error().message) + ")");
    return;
  }
  auto url = Url::parse(source_url);
  if (!url) {
    webview->evaluate_script(
        "console.error(" +
        js_string("the sending document's URL is not valid: " + url.error().message) + ")");
    return;
  }
  // The call's URL is the sending document's URL, set here after decoding.
  decoded->call.call_url = *url;

  auto store = payload_store(app);
  // Without an app-wide store, a fresh store is used for this call only.
  if (!store) store = std::make_shared<PendingPayloadStore>();
  // A weak pointer keeps a pending answer from holding the view alive; a view destroyed before the
  // answer simply gets no script.
  std::weak_ptr<platform::WebView> weak = webview;
  // The needed fields are copied into the lambda because the call itself is moved into process.
  app::CallResponder respond(
      [weak, store, command = decoded->call.command, callback = decoded->call.callback,
       error = decoded->call.error,
       blocked = decoded->custom_protocol_blocked](app::BridgeResult result) {
        auto script = message_answer_script(*store, command, callback, error, blocked, result);
        if (auto wv = weak.lock()) wv->evaluate_script(std::move(script));
      });
  process(app, webview, std::move(decoded->call), std::move(respond));
}

}  // namespace mv::bridge
