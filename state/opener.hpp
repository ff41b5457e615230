#pragma once
// `ExternalOpener`: the link-click script and the "opener" commands. The commands come
// with the external-opener work; until then the plugin only holds its place in the
// registration order and answers nothing.
#include "platform/plugin.hpp"

namespace mv {

class ExternalOpener : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
};

}  // namespace mv
