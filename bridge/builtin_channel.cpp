/*
 * Hands pages the payloads held in the shared PendingPayloadStore, and lets other bridge code
 * reach the shared Core through this plugin. A "fetch" call names its payload by the
 * Kestrin-Channel-Id header. core_of, os_name_of and payload_store find the Core by looking this
 * plugin up on the app. They fall back to a system query or nullptr when it is not registered
 * under kChannelPlugin.
 */
#include "bridge/builtins.hpp"
#include "bridge/text.hpp"
#include "platform/system.hpp"

namespace mv::bridge {

namespace {

class ChannelGroup final : public app::Plugin {
 public:
  explicit ChannelGroup(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::string_view name() const override { return kChannelPlugin; }
  Core& core() const { return *core_; }

  bool handle(app::Invocation& inv) override {
    if (inv.command != "fetch") return false;
    const std::string* header = inv.call.headers.find("Kestrin-Channel-Id");
    std::optional<std::uint32_t> id;
    // A header that is not visible ASCII or not a 32-bit unsigned number is answered like a
    // missing one.
    if (header && is_visible_ascii(*header)) id = parse_u32(*header);
    if (!id) {
      inv.respond(app::BridgeResult::err_message("missing channel id header"));
      return true;
    }
    // An id the store cannot hand over is answered "data not found".
    auto body = core_->store->take(*id);
    if (!body) {
      inv.respond(app::BridgeResult::err_message("data not found"));
      return true;
    }
    // JSON payloads are answered as JSON text, and any other payload as raw bytes.
    if (auto* json = std::get_if<JsonText>(&*body))
      inv.respond(app::BridgeResult::ok_json_text(std::move(json->text)));
    else
      inv.respond(app::BridgeResult::ok_bytes(std::move(std::get<platform::Bytes>(*body))));
    return true;
  }

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace

std::unique_ptr<app::Plugin> make_channel_group(std::shared_ptr<Core> core) {
  return std::make_unique<ChannelGroup>(std::move(core));
}

Core* core_of(const app::ShellApp& app) {
  // Null when no plugin is registered under the name or it is not a ChannelGroup.
  auto* group = dynamic_cast<ChannelGroup*>(app.plugin(kChannelPlugin));
  return group ? &group->core() : nullptr;
}

std::string os_name_of(const app::ShellApp& app) {
  Core* core = core_of(app);
  return core ? core->os_name : std::string(sys::os_name());
}

std::shared_ptr<PendingPayloadStore> payload_store(const app::ShellApp& app) {
  Core* core = core_of(app);
  return core ? core->store : nullptr;
}

void answer(app::Invocation& inv, const Result<nlohmann::json>& result) {
  if (result)
    inv.respond(app::BridgeResult::ok(*result));
  else
    inv.respond(app::BridgeResult::err_message(result.error().message));
}

}  // namespace mv::bridge
