/*
 * Loads the window-state file from the app's roaming data folder at initialization and answers the
 * "filename" command; any other command returns false so another handler can take it.
 */
#include "state/window_state.hpp"

#include <fstream>
#include <sstream>

#include "platform/app.hpp"
#include "platform/system.hpp"

namespace mv {

Result<void> WindowStateStore::initialize(ShellApp& app, const nlohmann::json*) {
  // Load: a missing or unreadable file starts an empty table, without a message.
  if (auto dir = sys::roaming_data_dir()) {
    std::ifstream in(*dir / app.settings().identifier / kFileName, std::ios::binary);
    if (in) {
      std::stringstream ss;
      ss << in.rdbuf();
      auto parsed = nlohmann::json::parse(ss.str(), nullptr, false);
      // Unparsable text or a non-object top level keeps saved_ as the empty object.
      if (!parsed.is_discarded() && parsed.is_object()) saved_ = std::move(parsed);
    }
  }
  loaded_ = true;
  return {};
}

bool WindowStateStore::handle(Invocation& inv) {
  if (inv.command == "filename") {
    inv.respond(BridgeResult::ok(kFileName));
    return true;
  }
  return false;
}

}  // namespace mv
