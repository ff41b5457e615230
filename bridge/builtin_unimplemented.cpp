// Groups whose commands this shell does not carry out. Every command the permission
// catalogue names for them answers an error instead of going unanswered.
#include "bridge/builtins.hpp"
#include "bridge/core.hpp"
#include "bridge/scripts.hpp"

namespace mv::bridge {

namespace {

class UnimplementedGroup final : public app::Plugin {
 public:
  explicit UnimplementedGroup(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }

  std::vector<std::string> page_scripts(const app::ShellApp& app) const override {
    if (name_ == "path") return {path_script(os_name_of(app))};
    return {};
  }

  bool handle(app::Invocation& inv) override {
    inv.respond(app::BridgeResult::err_message("plugin:" + name_ + "|" + inv.command +
                                               " is not supported by this shell"));
    return true;
  }

 private:
  std::string name_;
};

}  // namespace

std::unique_ptr<app::Plugin> make_unimplemented_group(std::string name) {
  return std::make_unique<UnimplementedGroup>(std::move(name));
}

}  // namespace mv::bridge