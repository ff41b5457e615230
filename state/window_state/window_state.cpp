#include "state/window_state/window_state.hpp"

#include <fstream>
#include <sstream>

#include "app/app.hpp"
#include "app/args.hpp"
#include "platform/system.hpp"

namespace mv::state {

namespace {

Error invalid_flags(std::uint32_t flags) {
  return Error("Invalid state flags bits: " + std::to_string(flags));
}

}  // namespace

Result<std::filesystem::path> WindowStateStore::file_path() const {
  auto dir = sys::roaming_data_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / identifier_ / kFileName;
}

Result<void> WindowStateStore::initialize(app::ShellApp& app, const nlohmann::json*) {
  identifier_ = app.settings().identifier;
  // Load: a missing, unreadable or malformed file starts an empty table, silently.
  if (auto path = file_path()) {
    std::ifstream in(*path, std::ios::binary);
    if (in) {
      std::stringstream ss;
      ss << in.rdbuf();
      if (auto t = parse_placement_table(ss.str())) {
        std::lock_guard lock(table_mutex_);
        table_ = std::move(*t);
      }
    }
  }
  loaded_ = true;
  return {};
}

PlacementTable WindowStateStore::table() const {
  std::lock_guard lock(table_mutex_);
  return table_;
}

Result<void> WindowStateStore::restore(platform::Window& w, std::uint32_t a) {
  std::lock_guard restoring(restoring_);
  const std::string& label = w.label();
  std::optional<WindowPlacement> saved;
  {
    std::lock_guard lock(table_mutex_);
    if (auto it = table_.find(label); it != table_.end() && !it->second.is_default())
      saved = it->second;
  }
  bool show = true;
  if (saved) {
    const WindowPlacement& p = *saved;
    // Until the window reports where this restore puts it, its moves and resizes are the
    // window manager answering the restore's requests.
    Settling expected;
    const bool ends_maximized = (a & kMaximized) && p.maximized;
    const bool ends_fullscreen = (a & kFullscreen) && p.fullscreen;
    if (ends_maximized)
      expected.maximized = true;
    else if (a & kSize)
      expected.maximized = false;
    const bool normal = !ends_maximized && !ends_fullscreen;
    if (a & kDecorations)
      if (auto r = w.set_decorations(p.decorated); !r) return r;
    if (a & kPosition) {
      auto monitors = w.available_monitors();
      if (!monitors) return std::unexpected(monitors.error());
      const std::int64_t x = p.x, y = p.y, wd = p.width, ht = p.height;
      const std::int64_t corners[4][2] = {{x, y}, {x + wd, y}, {x, y + ht}, {x + wd, y + ht}};
      bool on_screen = false;
      for (const auto& c : corners)
        if (platform::monitor_at(*monitors, static_cast<double>(c[0]), static_cast<double>(c[1])))
          on_screen = true;
      if (on_screen) {
        platform::PhysicalPosition target = p.maximized
                                                ? platform::PhysicalPosition{p.prev_x, p.prev_y}
                                                : platform::PhysicalPosition{p.x, p.y};
        if (normal) expected.position = target;
        if (auto r = w.set_position(target); !r) return r;
      }
    }
    if (a & kSize)
      if (auto r = w.set_size({p.width, p.height}); !r) return r;
    if ((a & kMaximized) && p.maximized)
      if (auto r = w.maximize(); !r) return r;
    if (a & kFullscreen)
      if (auto r = w.set_fullscreen(p.fullscreen); !r) return r;
    // The position identifies the answer; the size only when nothing moves (a minimum
    // size may keep the window from the size asked for).
    if (normal && (a & kSize) && !expected.position) expected.size = {p.width, p.height};
    if (expected.maximized || expected.position || expected.size) {
      std::lock_guard lock(table_mutex_);
      settling_[label] = expected;
    }
    show = p.visible;
  } else {
    // No saved placement: remember the window as it is now.
    WindowPlacement rec;
    if (a & kSize) {
      auto s = w.inner_size();
      if (!s) return std::unexpected(s.error());
      rec.width = s->width;
      rec.height = s->height;
    }
    if (a & kPosition) {
      auto p = w.outer_position();
      if (!p) return std::unexpected(p.error());
      rec.x = p->x;
      rec.y = p->y;
    }
    auto flag = [&](std::uint32_t bit, Result<bool> (platform::Window::*q)() const,
                    bool& field) -> Result<void> {
      if (!(a & bit)) return {};
      auto v = (w.*q)();
      if (!v) return std::unexpected(v.error());
      field = *v;
      return {};
    };
    if (auto r = flag(kMaximized, &platform::Window::is_maximized, rec.maximized); !r) return r;
    if (auto r = flag(kVisible, &platform::Window::is_visible, rec.visible); !r) return r;
    if (auto r = flag(kDecorations, &platform::Window::is_decorated, rec.decorated); !r) return r;
    if (auto r = flag(kFullscreen, &platform::Window::is_fullscreen, rec.fullscreen); !r) return r;
    std::lock_guard lock(table_mutex_);
    table_[label] = rec;
  }
  if ((a & kVisible) && show) {
    if (auto r = w.show(); !r) return r;
    if (auto r = w.set_focus(); !r) return r;
  }
  return {};
}

Result<void> WindowStateStore::capture(platform::Window& w, WindowPlacement& r,
                                       std::uint32_t a) const {
  bool maximized = false, minimized = false;
  if (a & (kSize | kPosition | kMaximized)) {
    auto v = w.is_maximized();
    if (!v) return std::unexpected(v.error());
    maximized = *v;
  }
  if (a & (kSize | kPosition)) {
    auto v = w.is_minimized();
    if (!v) return std::unexpected(v.error());
    minimized = *v;
  }
  if (a & kMaximized) r.maximized = maximized;
  if (a & kFullscreen) {
    auto v = w.is_fullscreen();
    if (!v) return std::unexpected(v.error());
    r.fullscreen = *v;
  }
  if (a & kDecorations) {
    auto v = w.is_decorated();
    if (!v) return std::unexpected(v.error());
    r.decorated = *v;
  }
  if (a & kVisible) {
    auto v = w.is_visible();
    if (!v) return std::unexpected(v.error());
    r.visible = *v;
  }
  if ((a & kSize) && !maximized && !minimized) {
    auto s = w.inner_size();
    if (!s) return std::unexpected(s.error());
    if (s->width > 0 && s->height > 0) {
      r.width = s->width;
      r.height = s->height;
    }
  }
  if ((a & kPosition) && !maximized && !minimized) {
    auto p = w.outer_position();
    if (!p) return std::unexpected(p.error());
    r.x = p->x;
    r.y = p->y;
  }
  return {};
}

Result<void> WindowStateStore::save(app::ShellApp& app, std::uint32_t a) {
  auto path = file_path();
  if (!path) return std::unexpected(path.error());
  // Capture outside the table lock: window queries may wait for the UI thread.
  for (const auto& w : app.windows()) {
    std::optional<WindowPlacement> rec;
    {
      std::lock_guard lock(table_mutex_);
      if (auto it = table_.find(w->label()); it != table_.end()) rec = it->second;
    }
    if (!rec) continue;
    if (auto r = capture(*w, *rec, a); !r) return r;
    std::lock_guard lock(table_mutex_);
    table_[w->label()] = *rec;
  }
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(os_error(ec.value()));
  // One write at a time, each with the table as it is when its turn comes, so the file
  // ends with the latest table whatever order concurrent saves finish in.
  std::lock_guard writing(writing_);
  std::string text;
  {
    std::lock_guard lock(table_mutex_);
    text = serialize_placement_table(table_);
  }
  return sys::replace_file(*path, text);
}

void WindowStateStore::on_window_created(app::ShellApp&,
                                         const std::shared_ptr<platform::Window>& window) {
  (void)restore(*window, kAllAspects);  // a failure at creation is nobody's business
  std::lock_guard lock(table_mutex_);
  table_.try_emplace(window->label());
}

bool WindowStateStore::settling(platform::Window& w) {
  std::optional<Settling> expected;
  {
    std::lock_guard lock(table_mutex_);
    if (auto it = settling_.find(w.label()); it != settling_.end()) expected = it->second;
  }
  if (!expected) return false;
  bool done = true, ours = true;
  if (expected->maximized && *expected->maximized) {
    // A window restored maximized keeps getting the window manager's moves and frame
    // adjustments while it stays maximized; the first event that finds it out of that mode
    // after it got there is the user's.
    const bool maximized = w.is_maximized().value_or(false);
    if (maximized && !expected->seen_maximized) {
      std::lock_guard lock(table_mutex_);
      if (auto it = settling_.find(w.label()); it != settling_.end())
        it->second.seen_maximized = true;
    }
    done = !maximized && expected->seen_maximized;
    ours = !done;
  } else {
    // Otherwise the first event that finds the window where the restore put it ends this,
    // and is the restore's own too.
    if (expected->maximized && w.is_maximized().value_or(true)) done = false;
    if (done && expected->position) {
      auto p = w.outer_position();
      done = p && *p == *expected->position;
    }
    if (done && expected->size) {
      auto size = w.inner_size();
      done = size && *size == *expected->size;
    }
  }
  if (done) {
    std::lock_guard lock(table_mutex_);
    settling_.erase(w.label());
  }
  return ours;
}

void WindowStateStore::on_window_event(app::ShellApp&, const std::shared_ptr<platform::Window>& w,
                                       const platform::WindowEvent& e) {
  using K = platform::WindowEvent::Kind;
  if (e.kind == K::Moved || e.kind == K::Resized) {
    // A restore in progress moves and resizes the window itself; those are not the
    // user's placement.
    std::unique_lock restoring(restoring_, std::try_to_lock);
    if (!restoring.owns_lock()) return;
    // Late answers to a finished restore are not the user's placement either.
    if (settling(*w)) return;
    if (w->is_minimized().value_or(false)) return;
    if (e.kind == K::Resized && w->is_maximized().value_or(false)) return;
    std::lock_guard lock(table_mutex_);
    auto it = table_.find(w->label());
    if (it == table_.end()) return;
    if (e.kind == K::Moved) {
      // A report of the position the record already holds is no move: a window manager's
      // late answer to a restore can arrive after the restore has settled, and it must not
      // overwrite prev_x/prev_y.
      if (it->second.x == e.position.x && it->second.y == e.position.y) return;
      it->second.prev_x = it->second.x;
      it->second.prev_y = it->second.y;
      it->second.x = e.position.x;
      it->second.y = e.position.y;
    } else {
      it->second.width = e.size.width;
      it->second.height = e.size.height;
    }
    return;
  }
  if (e.kind == K::CloseRequested) {
    std::optional<WindowPlacement> rec;
    {
      std::lock_guard lock(table_mutex_);
      if (auto it = table_.find(w->label()); it != table_.end()) rec = it->second;
    }
    if (!rec || !capture(*w, *rec, kAllAspects)) return;
    std::lock_guard lock(table_mutex_);
    table_[w->label()] = *rec;
  }
}

void WindowStateStore::on_exit(app::ShellApp& app, int) { (void)save(app, kAllAspects); }

bool WindowStateStore::handle(app::Invocation& inv) {
  if (inv.command == "filename") {
    inv.respond(app::BridgeResult::ok(kFileName));
    return true;
  }
  if (inv.command != "save_window_state" && inv.command != "restore_state") return false;

  // Arguments are read and checked before anything else happens.
  auto flags = app::args::optional<std::uint32_t>(inv, "flags");
  if (!flags) {
    inv.respond(app::BridgeResult::err_message(flags.error().message));
    return true;
  }
  std::uint32_t aspects = flags->value_or(kAllAspects);
  if (aspects >= 64) {
    inv.respond(app::BridgeResult::err_message(invalid_flags(aspects).message));
    return true;
  }
  if (inv.command == "save_window_state") {
    inv.app.workers().submit([this, &app = inv.app, respond = inv.respond, aspects] {
      auto r = save(app, aspects);
      respond(r ? app::BridgeResult::ok(nullptr)
                : app::BridgeResult::err_message(r.error().message));
    });
    return true;
  }
  auto label = app::args::required<std::string>(inv, "label");
  if (!label) {
    inv.respond(app::BridgeResult::err_message(label.error().message));
    return true;
  }
  inv.app.workers().submit([this, &app = inv.app, respond = inv.respond, aspects, label = *label] {
    auto w = app.window(label);
    if (!w)
      return respond(app::BridgeResult::err_message("Couldn't find window with label: " + label));
    auto r = restore(*w, aspects);
    respond(r ? app::BridgeResult::ok(nullptr) : app::BridgeResult::err_message(r.error().message));
  });
  return true;
}

}  // namespace mv::state