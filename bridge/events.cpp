/*
 * Validates event names, converts listener targets to and from JSON, and keeps the listeners that
 * pages register, keyed by web view label and then event name. receives decides whether an
 * emission to a given target reaches a listener. emit and emit_to check the name, collect matching
 * ids per web view and run one emit script in each web view that has any. listen_script and
 * unlisten_script build the page side of registering and removing.
 */
#include "bridge/events.hpp"

#include "app/app.hpp"
#include "app/args.hpp"
#include "base/utf8.hpp"
#include "bridge/core.hpp"
#include "bridge/js.hpp"
#include "bridge/scripts.hpp"
#include "platform/system.hpp"

namespace mv::bridge {

namespace {

// ASCII is checked directly; other code points go to the system's Unicode alphanumeric test.
bool is_alnum(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return sys::is_unicode_alphanumeric(c);
}

const char* kind_name(ListenerTarget::Kind k) {
  switch (k) {
    case ListenerTarget::Kind::Any:
      return "Any";
    case ListenerTarget::Kind::App:
      return "App";
    case ListenerTarget::Kind::AnyLabel:
      return "AnyLabel";
    case ListenerTarget::Kind::Window:
      return "Window";
    case ListenerTarget::Kind::Webview:
      return "Webview";
    case ListenerTarget::Kind::WebviewWindow:
      return "WebviewWindow";
  }
  return "Any";
}

// Any and App carry no label; every other kind reads and writes one.
bool labelled(ListenerTarget::Kind k) {
  return k != ListenerTarget::Kind::Any && k != ListenerTarget::Kind::App;
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  std::size_t i = 0;
  while (i < name.size()) {
    char32_t c;
    // The check works on decoded code points, so malformed UTF-8 fails the name. An empty name
    // passes because the loop never runs.
    if (!utf8::next(name, i, c)) return false;
    if (!(is_alnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

Result<ListenerTarget> ListenerTarget::from_json(const nlohmann::json& value) {
  if (!value.is_object())
    return fail(app::args::type_mismatch(value, "internally tagged enum ListenerTarget"));
  auto kind = value.find("kind");
  if (kind == value.end()) return fail("missing field `kind`");
  if (!kind->is_string()) return fail(app::args::type_mismatch(*kind, "a string"));
  const auto name = kind->get<std::string>();
  ListenerTarget t;
  static constexpr Kind kinds[] = {Kind::Any,    Kind::App,     Kind::AnyLabel,
                                   Kind::Window, Kind::Webview, Kind::WebviewWindow};
  bool found = false;
  // The string must equal a kind's name exactly, so "window" in lower case is an unknown variant.
  for (Kind k : kinds)
    if (name == kind_name(k)) {
      t.kind = k;
      found = true;
    }
  if (!found)
    return fail(
        "unknown variant `" + name +
        "`, expected one of `Any`, `App`, `AnyLabel`, `Window`, `Webview`, `WebviewWindow`");
  // A label is required only for labelled kinds: {"kind": "Window"} fails with a missing label,
  // while a label sent with "App" is ignored.
  if (labelled(t.kind)) {
    auto label = value.find("label");
    if (label == value.end()) return fail("missing field `label`");
    if (!label->is_string()) return fail(app::args::type_mismatch(*label, "a string"));
    t.label = label->get<std::string>();
  }
  return t;
}

nlohmann::json ListenerTarget::to_json() const {
  nlohmann::json j{{"kind", kind_name(kind)}};
  if (labelled(kind)) j["label"] = label;
  return j;
}

bool ListenerTarget::receives(const std::optional<ListenerTarget>& emitted) const {
  // Traced: an App emission reaches only Any and App listeners, and App listeners get no labelled
  // emission. A Window "main" listener gets a Window "main" emission but not a Webview "main" one.
  // AnyLabel on either side matches any labelled kind with the same label.
  if (!emitted || kind == Kind::Any || emitted->kind == Kind::Any) return true;
  if (emitted->kind == Kind::App) return kind == Kind::App;
  if (!labelled(kind)) return false;
  if (emitted->kind == Kind::AnyLabel || kind == Kind::AnyLabel) return label == emitted->label;
  return kind == emitted->kind && label == emitted->label;
}

std::uint32_t EventRegistry::listen(const std::string& webview, const std::string& event,
                                    ListenerTarget target) {
  // Ids start at 1 and come from one atomic counter shared by all web views and events.
  const std::uint32_t id = next_id_.fetch_add(1);
  std::lock_guard lock(mutex_);
  listeners_[webview][event].emplace_back(id, std::move(target));
  return id;
}

void EventRegistry::unlisten(const std::string& webview, const std::string& event,
                             std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto w = listeners_.find(webview);
  if (w == listeners_.end()) return;
  auto e = w->second.find(event);
  if (e == w->second.end()) return;
  // An unknown web view, event or id leaves the registry unchanged. An event whose last listener
  // goes is removed, though the web view's own entry stays.
  std::erase_if(e->second, [id](const auto& entry) { return entry.first == id; });
  if (e->second.empty()) w->second.erase(e);
}

std::vector<std::uint32_t> EventRegistry::matching(
    const std::string& webview, std::string_view event,
    const std::optional<ListenerTarget>& target) const {
  std::vector<std::uint32_t> ids;
  std::lock_guard lock(mutex_);
  auto w = listeners_.find(webview);
  if (w == listeners_.end()) return ids;
  auto e = w->second.find(event);
  if (e == w->second.end()) return ids;
  for (const auto& [id, t] : e->second)
    if (t.receives(target)) ids.push_back(id);
  return ids;
}

void EventRegistry::drop(const std::string& webview) {
  std::lock_guard lock(mutex_);
  listeners_.erase(webview);
}

std::string listen_script(std::string_view event, std::uint32_t id, const ListenerTarget& target,
                          std::uint32_t handler) {
  // The event name goes through js_string and the target is passed in its JSON form, e.g.
  // {"kind":"Window","label":"main"}.
  return fill_template(js::event_listen, {{"event", js_string(event)},
                                          {"id", std::to_string(id)},
                                          {"target", target.to_json().dump()},
                                          {"handler", std::to_string(handler)}});
}

std::string unlisten_script(std::string_view event, std::uint32_t id) {
  return "(" + std::string(js::event_remover) + ")(" + js_string(event) + ", " +
         std::to_string(id) + ")";
}

std::string emit_script(std::string_view event, const nlohmann::json& payload,
                        const std::vector<std::uint32_t>& ids) {
  // The name sits inside single quotes: only names that passed is_valid_event_name get
  // here, and those contain no quote, backslash or line break.
  std::string list = "[";
  // Ids 3 and 7 give the list "[3,7]", which is passed beside the event object to the page's
  // listener function.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) list += ",";
    list += std::to_string(ids[i]);
  }
  list += "]";
  // The replace handler turns invalid UTF-8 in payload strings into U+FFFD instead of throwing.
  // The script does nothing when the page has no listener function.
  return "(function () { const fn = window['__internal_unstable_listeners_function_id__']; if (fn) "
         "{ fn({event: '" +
         std::string(event) +
         "', payload: " + payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "}, " + list + ") } })()";
}

namespace {
Result<void> deliver(app::ShellApp& app, const std::optional<ListenerTarget>& target,
                     std::string_view event, const nlohmann::json& payload) {
  // The name is checked first, so an invalid name reaches no web view. Without bridge state, the
  // emission succeeds and reaches nobody.
  if (!is_valid_event_name(event)) return fail(std::string(kEventNameRule));
  Core* core = core_of(app);
  if (!core) return {};
  for (const auto& webview : app.web_views()) {
    auto ids = core->events.matching(webview->label(), event, target);
    if (!ids.empty()) webview->evaluate_script(emit_script(event, payload, ids));
  }
  return {};
}
}  // namespace

Result<void> emit(app::ShellApp& app, std::string_view event, const nlohmann::json& payload) {
  // With no target, every listener of the event receives it.
  return deliver(app, std::nullopt, event, payload);
}

Result<void> emit_to(app::ShellApp& app, const ListenerTarget& target, std::string_view event,
                     const nlohmann::json& payload) {
  return deliver(app, target, event, payload);
}

}  // namespace mv::bridge
