// The "event" group: listen, unlisten, emit and emit_to.
#include "app/args.hpp"
#include "bridge/builtins.hpp"
#include "bridge/scripts.hpp"

namespace mv::bridge {

namespace {

// Reads the required "event" argument and rejects a name that fails is_valid_event_name, quoting
// kEventNameRule in the error.
Result<std::string> event_arg(const app::Invocation& inv) {
  auto name = app::args::required<std::string>(inv, "event");
  if (!name) return name;
  if (!is_valid_event_name(*name))
    return std::unexpected(app::args::invalid(inv, "event", std::string(kEventNameRule)));
  return name;
}

// "target" is taken as raw JSON and parsed by ListenerTarget::from_json; a parse failure is
// reported as an invalid "target" argument.
Result<ListenerTarget> target_arg(const app::Invocation& inv) {
  auto raw = app::args::required<nlohmann::json>(inv, "target");
  if (!raw) return std::unexpected(raw.error());
  auto target = ListenerTarget::from_json(*raw);
  if (!target) return std::unexpected(app::args::invalid(inv, "target", target.error().message));
  return target;
}

class EventGroup final : public app::Plugin {
 public:
  explicit EventGroup(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::string_view name() const override { return "event"; }

  // Every page gets the event script.
  std::vector<std::string> page_scripts(const app::ShellApp&) const override {
    return {event_script()};
  }

  bool handle(app::Invocation& inv) override {
    if (!listed(kEventCommands, inv.command)) return false;
    // Each listed command is answered through answer(), so its errors reach the page as error
    // results.
    if (inv.command == "listen") {
      answer(inv, listen(inv));
    } else if (inv.command == "unlisten") {
      answer(inv, unlisten(inv));
    } else if (inv.command == "emit") {
      answer(inv, emit_command(inv, false));
    } else if (inv.command == "emit_to") {
      answer(inv, emit_command(inv, true));
    } else {
      return false;
    }
    return true;
  }

 private:
  // Arguments are read in the order event, target, handler, and the first failure is returned. The
  // listener is registered for the calling web view, listen_script then tells the page the id and
  // handler, and the id is the call's result.
  Result<nlohmann::json> listen(app::Invocation& inv) {
    auto event = event_arg(inv);
    if (!event) return std::unexpected(event.error());
    auto target = target_arg(inv);
    if (!target) return std::unexpected(target.error());
    auto handler = app::args::required<std::uint32_t>(inv, "handler");
    if (!handler) return std::unexpected(handler.error());
    const auto id = core_->events.listen(inv.webview_label, *event, *target);
    inv.webview->evaluate_script(listen_script(*event, id, *target, *handler));
    return id;
  }

  // Removes the listener from the core registry and from the page; the result is null.
  Result<nlohmann::json> unlisten(app::Invocation& inv) {
    auto event = event_arg(inv);
    if (!event) return std::unexpected(event.error());
    auto id = app::args::required<std::uint32_t>(inv, "eventId");
    if (!id) return std::unexpected(id.error());
    core_->events.unlisten(inv.webview_label, *event, *id);
    inv.webview->evaluate_script(unlisten_script(*event, *id));
    return nullptr;
  }

  // emit_to needs a target, read before the event, while emit ignores any target argument.
  Result<nlohmann::json> emit_command(app::Invocation& inv, bool targeted) {
    std::optional<ListenerTarget> target;
    if (targeted) {
      auto t = target_arg(inv);
      if (!t) return std::unexpected(t.error());
      target = *t;
    }
    auto event = event_arg(inv);
    if (!event) return std::unexpected(event.error());
    // The page's payload is read in place: it is only printed into the delivery script.
    auto payload = app::args::raw(inv, "payload");
    if (!payload) return std::unexpected(payload.error());
    // A call without a payload delivers a null JSON value; it is static so the reference stays
    // valid past this line.
    static const nlohmann::json absent;
    const nlohmann::json& value = *payload ? **payload : absent;
    // A delivery failure becomes the call's error; success answers null.
    auto sent = target ? emit_to(inv.app, *target, *event, value) : emit(inv.app, *event, value);
    if (!sent) return std::unexpected(sent.error());
    return nullptr;
  }

  std::shared_ptr<Core> core_;
};

}  // namespace

std::unique_ptr<app::Plugin> make_event_group(std::shared_ptr<Core> core) {
  return std::make_unique<EventGroup>(std::move(core));
}

}  // namespace mv::bridge
