// The "window" group: queries and a few operations on the calling window (or the
// window named by the optional `label` argument).
#include "app/app.hpp"
#include "app/args.hpp"
#include "bridge/builtins.hpp"
#include "bridge/scripts.hpp"

namespace mv::bridge {

namespace {

using nlohmann::json;

json size_json(const platform::PhysicalSize& s) {
  return {{"width", s.width}, {"height", s.height}};
}
json position_json(const platform::PhysicalPosition& p) { return {{"x", p.x}, {"y", p.y}}; }

// workArea repeats the monitor's full position and size.
json monitor_json(const platform::MonitorInfo& m) {
  return {{"name", m.name},
          {"size", size_json(m.size)},
          {"position", position_json(m.position)},
          {"workArea", {{"position", position_json(m.position)}, {"size", size_json(m.size)}}},
          {"scaleFactor", m.scale_factor}};
}

json optional_monitor_json(const std::optional<platform::MonitorInfo>& m) {
  return m ? monitor_json(*m) : json(nullptr);
}

// Converts a window query's result to JSON.
template <class T, class F>
Result<json> query(Result<T> r, F to_json) {
  if (!r) return std::unexpected(r.error());
  return to_json(*r);
}

// Turns success of an operation with no value into null.
Result<json> done(Result<void> r) {
  if (!r) return std::unexpected(r.error());
  return json(nullptr);
}

class WindowGroup final : public app::Plugin {
 public:
  std::string_view name() const override { return "window"; }

  std::vector<std::string> page_scripts(const app::ShellApp&) const override {
    return {drag_region_script()};
  }

  // Every listed command is answered; one that run does not know is answered "Command <name> not
  // found".
  bool handle(app::Invocation& inv) override {
    if (!listed(kWindowCommands, inv.command)) return false;
    answer(inv, run(inv));
    return true;
  }

 private:
  // Uses the optional "label" argument, defaulting to the calling window. A label of the wrong
  // type fails argument reading, and an unknown one gives "window not found".
  static Result<std::shared_ptr<platform::Window>> target(const app::Invocation& inv) {
    auto label = app::args::optional<std::string>(inv, "label");
    if (!label) return std::unexpected(label.error());
    auto window = inv.app.window(label->value_or(inv.window_label));
    if (!window) return fail("window not found");
    return window;
  }

  static Result<json> run(app::Invocation& inv) {
    const std::string& c = inv.command;
    // Answered before any window is looked up, so it works even when the label names no window.
    if (c == "get_all_windows") {
      json labels = json::array();
      for (const auto& w : inv.app.windows()) labels.push_back(w->label());
      return labels;
    }
    // These are answered with an error before any window is looked up.
    if (c == "activity_name" || c == "scene_identifier")
      return fail("window " + c + " is not supported on this platform");

    auto found = target(inv);
    if (!found) return std::unexpected(found.error());
    platform::Window& w = **found;
    auto as_bool = [](bool b) { return json(b); };

    if (c == "inner_size") return query(w.inner_size(), size_json);
    if (c == "outer_size") return query(w.outer_size(), size_json);
    if (c == "inner_position") return query(w.inner_position(), position_json);
    if (c == "outer_position") return query(w.outer_position(), position_json);
    if (c == "cursor_position") return query(w.cursor_position(), position_json);
    if (c == "scale_factor") return query(w.scale_factor(), [](double f) { return json(f); });
    if (c == "title") return query(w.title(), [](const std::string& t) { return json(t); });
    if (c == "theme")
      return query(w.theme(), [](platform::Theme t) {
        return json(t == platform::Theme::Dark ? "dark" : "light");
      });
    if (c == "available_monitors")
      return query(w.available_monitors(), [](const std::vector<platform::MonitorInfo>& ms) {
        json a = json::array();
        for (const auto& m : ms) a.push_back(monitor_json(m));
        return a;
      });
    if (c == "current_monitor") return query(w.current_monitor(), optional_monitor_json);
    if (c == "primary_monitor") return query(w.primary_monitor(), optional_monitor_json);
    // Both coordinates are required numbers; the result is null when monitor_from_point yields no
    // monitor.
    if (c == "monitor_from_point") {
      auto x = app::args::required<double>(inv, "x");
      if (!x) return std::unexpected(x.error());
      auto y = app::args::required<double>(inv, "y");
      if (!y) return std::unexpected(y.error());
      return query(w.monitor_from_point(*x, *y), optional_monitor_json);
    }
    if (c == "is_maximized") return query(w.is_maximized(), as_bool);
    if (c == "is_minimized") return query(w.is_minimized(), as_bool);
    if (c == "is_fullscreen") return query(w.is_fullscreen(), as_bool);
    if (c == "is_decorated") return query(w.is_decorated(), as_bool);
    if (c == "is_visible") return query(w.is_visible(), as_bool);
    if (c == "is_focused") return query(w.is_focused(), as_bool);
    if (c == "is_resizable") return query(w.is_resizable(), as_bool);
    if (c == "is_maximizable") return query(w.is_maximizable(), as_bool);
    if (c == "is_minimizable") return query(w.is_minimizable(), as_bool);
    if (c == "is_closable") return query(w.is_closable(), as_bool);
    if (c == "is_always_on_top") return query(w.is_always_on_top(), as_bool);
    if (c == "is_enabled") return query(w.is_enabled(), as_bool);

    if (c == "set_title") {
      auto title = app::args::required<std::string>(inv, "value");
      if (!title) return std::unexpected(title.error());
      return done(w.set_title(*title));
    }
    if (c == "set_fullscreen") {
      auto value = app::args::required<bool>(inv, "value");
      if (!value) return std::unexpected(value.error());
      return done(w.set_fullscreen(*value));
    }
    if (c == "destroy") return done(w.destroy());
    if (c == "start_dragging") return done(w.start_dragging());
    // A window that is not resizable is left as it is and null is answered. Otherwise the current
    // state chooses the step: a maximized window is unmaximized, and any other is maximized.
    if (c == "internal_toggle_maximize") {
      auto resizable = w.is_resizable();
      if (!resizable) return std::unexpected(resizable.error());
      if (!*resizable) return json(nullptr);
      auto maximized = w.is_maximized();
      if (!maximized) return std::unexpected(maximized.error());
      return done(*maximized ? w.unmaximize() : w.maximize());
    }
    // Reached by listed commands that none of the branches above handle.
    return fail("Command " + c + " not found");
  }
};

}  // namespace

std::unique_ptr<app::Plugin> make_window_group() { return std::make_unique<WindowGroup>(); }

}  // namespace mv::bridge
