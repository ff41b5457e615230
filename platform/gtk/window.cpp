/*
 * Wraps a GTK top-level window in GtkShellWindow and speaks physical pixels to callers, converting
 * to and from GTK's logical units with the widget's scale factor. create() applies a
 * WindowDefinition, connects the window signals, and on_configure, on_state, on_focus, on_scale,
 * on_delete and on_destroy turn those signals into WindowEvents for the sink. A maximize or
 * unmaximize request is remembered in asked_maximized_ until a window-state event confirms it, and
 * it is retried once when the window manager disagrees. Moves and resizes made while maximized, or
 * while such a request is pending, are saved and applied again once the window has left maximized
 * mode. A visible window is shown from a high-priority idle callback, so placement set right after
 * creation lands before the first map.
 */
#include "platform/gtk/window.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <utility>

namespace mv::platform::gtk {

namespace {

using Weak = std::weak_ptr<GtkShellWindow>;

// Each connection owns a heap copy of the weak pointer, which GLib deletes when the handler is
// disconnected, so a signal arriving after the owner is gone just finds an empty pointer.
template <class Callback>
void connect(GtkWidget* widget, const char* signal, Callback callback, const Weak& weak) {
  g_signal_connect_data(
      widget, signal, G_CALLBACK(callback), new Weak(weak),
      [](gpointer data, GClosure*) { delete static_cast<Weak*>(data); }, GConnectFlags(0));
}

// Empty once the last shared owner has been released.
std::shared_ptr<GtkShellWindow> lock(gpointer data) { return static_cast<Weak*>(data)->lock(); }

// Divides by the scale, treating a scale below 1 as 1, and rounds to the nearest integer: 301
// physical pixels at scale 2 give 150.5, which becomes 151.
int to_logical(double physical, int scale) {
  return static_cast<int>(std::lround(physical / std::max(scale, 1)));
}

// Monitor geometry is logical and is multiplied by the monitor's own scale; a 1920x1080 monitor at
// (1920, 0) with scale 2 is reported as 3840x2160 at (3840, 0). A null or empty model name falls
// back to "monitor" plus its index.
MonitorInfo monitor_info(GdkMonitor* monitor, int index) {
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  int s = gdk_monitor_get_scale_factor(monitor);
  MonitorInfo info;
  const char* model = gdk_monitor_get_model(monitor);
  info.name = model && *model ? model : "monitor " + std::to_string(index);
  info.position = {r.x * s, r.y * s};
  info.size = {static_cast<std::uint32_t>(std::max(r.width, 0) * s),
               static_cast<std::uint32_t>(std::max(r.height, 0) * s)};
  info.scale_factor = s;
  return info;
}

// A linear search over the display's monitors; a monitor that is not found is reported as index 0.
int monitor_index(GdkDisplay* display, GdkMonitor* monitor) {
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i)
    if (gdk_display_get_monitor(display, i) == monitor) return i;
  return 0;
}

// Null monitors become an empty optional rather than an error.
std::optional<MonitorInfo> info_of(GdkMonitor* monitor) {
  if (!monitor) return std::nullopt;
  return monitor_info(monitor, monitor_index(gdk_monitor_get_display(monitor), monitor));
}

// Requires exactly width*height*4 bytes of 8-bit RGBA; a 16x16 icon needs 1024 bytes, and any
// other length, or a zero dimension, yields null. g_bytes_new copies the pixels, and the pixbuf
// keeps its own reference to the bytes, so releasing the local reference leaves them alive. The
// caller owns the returned pixbuf.
GdkPixbuf* pixbuf_from(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

// A case-insensitive substring test; "Adwaita-Dark" matches, and null matches nothing.
bool contains_dark(const char* name) {
  if (!name) return false;
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return lower.find("dark") != std::string::npos;
}

}  // namespace

// Empty when there is no default display; otherwise the monitors are listed in the display's index
// order.
std::vector<MonitorInfo> gtk_monitors() {
  std::vector<MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) out.push_back(monitor_info(gdk_display_get_monitor(display, i), i));
  return out;
}

// Private; create() is the only way in, so every window is held by a shared pointer before its
// signals are connected.
GtkShellWindow::GtkShellWindow(WindowEventSink events) : events_(std::move(events)) {}

// destroyed_ is set by the destroy signal, so a native window that is already gone is not
// destroyed a second time.
GtkShellWindow::~GtkShellWindow() {
  // The native window goes with its last owner.
  if (window_ && !destroyed_) gtk_widget_destroy(window_.get());
}

Result<std::shared_ptr<GtkShellWindow>> GtkShellWindow::create(
    const WindowDefinition& d, const std::optional<Icon>& default_icon, WindowEventSink events) {
  // Fails before any widget is made when GTK has no display.
  if (!gdk_display_get_default()) return fail("cannot open display");
  std::shared_ptr<GtkShellWindow> self(new GtkShellWindow(std::move(events)));
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  self->window_ = GRef<GtkWidget>::ref(widget);
  GtkWindow* w = GTK_WINDOW(widget);

  gtk_window_set_title(w, d.title.c_str());
  // The default size is rounded and at least 1: 799.6 becomes 800, and 0.3 becomes 1.
  gtk_window_set_default_size(w, std::max(1, static_cast<int>(std::lround(d.width))),
                              std::max(1, static_cast<int>(std::lround(d.height))));
  // The limits are stored so that set_min_size() can later replace the minimum and reapply it
  // together with the maximum.
  self->hints_ = {d.min_width, d.min_height, d.max_width, d.max_height};
  self->apply_hints();
  gtk_window_set_resizable(w, d.resizable);
  gtk_window_set_decorated(w, d.decorations);
  gtk_window_set_deletable(w, d.closable);
  gtk_window_set_keep_above(w, d.always_on_top);
  gtk_window_set_keep_below(w, d.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(w, d.skip_taskbar);
  // Skipping the taskbar also hides the window from the pager.
  gtk_window_set_skip_pager_hint(w, d.skip_taskbar);
  if (d.visible_on_all_workspaces) gtk_window_stick(w);
  gtk_window_set_accept_focus(w, d.focusable);
  // Focus on map is requested only when the window both asks for focus and can accept it.
  gtk_window_set_focus_on_map(w, d.focus && d.focusable);
  self->maximizable_ = d.maximizable;
  self->minimizable_ = d.minimizable;
  self->always_on_top_ = d.always_on_top;
  self->theme_ = d.theme;

  // An explicit position needs both coordinates; with only one, the window is centred if asked,
  // and otherwise the window manager places it.
  if (d.x && d.y)
    gtk_window_move(w, static_cast<int>(std::lround(*d.x)), static_cast<int>(std::lround(*d.y)));
  else if (d.center)
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  // Goes through ask_maximized() so the request is tracked and later state events can confirm it
  // or retry.
  if (d.maximized) self->ask_maximized(true);
  if (d.fullscreen) gtk_window_fullscreen(w);

  if (default_icon) {
    if (GdkPixbuf* pixbuf = pixbuf_from(*default_icon)) {
      gtk_window_set_icon(w, pixbuf);
      g_object_unref(pixbuf);
    }
  }
  if (d.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, visual);
      gtk_widget_set_app_paintable(widget, TRUE);
    }
  }
  // The dark preference is set on the default GtkSettings, which applies to the whole process and
  // not to this window alone.
  if (d.theme && *d.theme == "Dark")
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  // Connected before the window is shown, so its first configure and state events are already
  // seen.
  self->connect_signals();
  if (d.visible) {
    // Shown once the creating turn of the loop is over, so that a placement its creator
    // sets right away (position, size, leaving maximized mode) is in place when the window
    // manager first sees the window, instead of racing the state it was mapped with.
    self->show_pending_ = true;
    // The idle callback holds only a weak pointer and does nothing when the window is gone,
    // destroyed, or already shown or hidden by an explicit show() or hide(), both of which clear
    // show_pending_.
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        +[](gpointer data) -> gboolean {
          if (auto shown = lock(data); shown && shown->show_pending_ && !shown->destroyed_) {
            shown->show_pending_ = false;
            gtk_widget_show(shown->window_.get());
          }
          return G_SOURCE_REMOVE;
        },
        new Weak(self), [](gpointer data) { delete static_cast<Weak*>(data); });
  }
  return self;
}

// Every handler returns FALSE, so GTK's default handling still runs after the event is reported.
void GtkShellWindow::connect_signals() {
  GtkWidget* w = window_.get();
  Weak weak = weak_from_this();
  connect(
      w, "configure-event",
      +[](GtkWidget*, GdkEventConfigure*, gpointer data) -> gboolean {
        if (auto self = lock(data)) self->on_configure();
        return FALSE;
      },
      weak);
  connect(
      w, "window-state-event",
      +[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
        if (auto self = lock(data)) self->on_state(event);
        return FALSE;
      },
      weak);
  connect(
      w, "delete-event",
      +[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        if (auto self = lock(data)) self->on_delete();
        return FALSE;  // let GTK destroy the window
      },
      weak);
  connect(
      w, "destroy",
      +[](GtkWidget*, gpointer data) {
        if (auto self = lock(data)) self->on_destroy();
      },
      weak);
  connect(
      w, "focus-in-event",
      +[](GtkWidget*, GdkEventFocus*, gpointer data) -> gboolean {
        if (auto self = lock(data)) self->on_focus(true);
        return FALSE;
      },
      weak);
  connect(
      w, "focus-out-event",
      +[](GtkWidget*, GdkEventFocus*, gpointer data) -> gboolean {
        if (auto self = lock(data)) self->on_focus(false);
        return FALSE;
      },
      weak);
  connect(
      w, "notify::scale-factor",
      +[](GObject*, GParamSpec*, gpointer data) {
        if (auto self = lock(data)) self->on_scale();
      },
      weak);
}

// The window holds at most one child, so an existing child is removed first; nothing happens after
// destruction.
void GtkShellWindow::set_content(GtkWidget* child) {
  if (destroyed_) return;
  GtkContainer* c = GTK_CONTAINER(window_.get());
  if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(c))) gtk_container_remove(c, old);
  gtk_container_add(c, child);
  gtk_widget_show(child);
}

// Never below 1, so the conversions that divide or multiply by it stay well defined.
int GtkShellWindow::scale() const {
  return std::max(1, gtk_widget_get_scale_factor(window_.get()));
}

// A minimum rounds up and a maximum rounds down, so fractional logical sizes stay inside the
// requested physical bounds: 100.5 becomes 101 and 200.7 becomes 200. A missing minimum side
// becomes 0, and a missing maximum side becomes G_MAXINT. With no limits the mask is 0, which
// clears earlier hints.
void GtkShellWindow::apply_hints() {
  GdkGeometry g{};
  int mask = 0;
  if (hints_.min_width || hints_.min_height) {
    g.min_width = static_cast<int>(std::ceil(hints_.min_width.value_or(0)));
    g.min_height = static_cast<int>(std::ceil(hints_.min_height.value_or(0)));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (hints_.max_width || hints_.max_height) {
    g.max_width = hints_.max_width ? static_cast<int>(std::floor(*hints_.max_width)) : G_MAXINT;
    g.max_height = hints_.max_height ? static_cast<int>(std::floor(*hints_.max_height)) : G_MAXINT;
    mask |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(GTK_WINDOW(window_.get()), nullptr, &g, GdkWindowHints(mask));
}

// ---- events -----------------------------------------------------------------------

void GtkShellWindow::emit(const WindowEvent& event) {
  // Events are dropped when no sink was given.
  if (events_) events_(event);
}

// Reports only real changes compared with the last reported values, and reports a move before a
// resize when both change at once.
void GtkShellWindow::on_configure() {
  auto size = inner_size();
  auto position = outer_position();
  if (position && position != last_position_) {
    last_position_ = *position;
    WindowEvent e{WindowEvent::Kind::Moved};
    e.position = *position;
    emit(e);
  }
  if (size && size != last_size_) {
    last_size_ = *size;
    WindowEvent e{WindowEvent::Kind::Resized};
    e.size = *size;
    emit(e);
  }
}

void GtkShellWindow::on_state(GdkEventWindowState* event) {
  // Cached so that is_minimized() and is_fullscreen() have a state to read before a GdkWindow
  // exists; the always-on-top flag follows what the window manager reports.
  state_ = event->new_window_state;
  always_on_top_ = (state_ & GDK_WINDOW_STATE_ABOVE) != 0;
  // Only changes to maximized or withdrawn state can settle or contradict a pending request.
  if (event->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_WITHDRAWN))
    insist_on_asked_state();
  // Out of maximized mode with nothing pending: the deferred move and size apply now.
  if (!asked_maximized_ && !(state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_WITHDRAWN)) &&
      (event->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_WITHDRAWN))) {
    // Runs only when no request is pending and the window has just become neither maximized nor
    // withdrawn. std::exchange clears each saved value, so each is replayed once.
    GtkWindow* w = GTK_WINDOW(window_.get());
    int s = scale();
    if (auto p = std::exchange(deferred_move_, std::nullopt))
      gtk_window_move(w, to_logical(p->x, s), to_logical(p->y, s));
    if (auto size = std::exchange(deferred_size_, std::nullopt))
      gtk_window_resize(w, std::max(1, to_logical(size->width, s)),
                        std::max(1, to_logical(size->height, s)));
  }
}

// Returns early when nothing is pending and the window already has the wanted state. Otherwise it
// records the request and resets the single retry allowance.
void GtkShellWindow::ask_maximized(bool maximized) {
  GtkWindow* w = GTK_WINDOW(window_.get());
  // Nothing to confirm when the window already is so and nothing else is pending.
  if (!asked_maximized_ && static_cast<bool>(gtk_window_is_maximized(w)) == maximized) return;
  asked_maximized_ = maximized;
  asked_again_ = false;
  if (maximized)
    gtk_window_maximize(w);
  else
    gtk_window_unmaximize(w);
}

// Waits while nothing is pending or while the window is withdrawn. A confirmed state clears the
// request. A contrary state is asked for once more; after that the request stays pending without
// further retries until ask_maximized() is called again.
void GtkShellWindow::insist_on_asked_state() {
  if (!asked_maximized_ || (state_ & GDK_WINDOW_STATE_WITHDRAWN)) return;
  const bool maximized = (state_ & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (maximized == *asked_maximized_) {
    asked_maximized_.reset();
    return;
  }
  if (asked_again_) return;
  asked_again_ = true;
  GtkWindow* w = GTK_WINDOW(window_.get());
  if (*asked_maximized_)
    gtk_window_maximize(w);
  else
    gtk_window_unmaximize(w);
}

// Only a notification: the handler returns FALSE, so GTK goes on to destroy the window.
void GtkShellWindow::on_delete() { emit(WindowEvent{WindowEvent::Kind::CloseRequested}); }

// Guarded so that Destroyed is emitted at most once.
void GtkShellWindow::on_destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  emit(WindowEvent{WindowEvent::Kind::Destroyed});
}

void GtkShellWindow::on_focus(bool in) {
  WindowEvent e{WindowEvent::Kind::Focused};
  e.focused = in;
  emit(e);
}

// Emits only when the scale differs from the last one reported, and includes the inner size
// recomputed at the new scale.
void GtkShellWindow::on_scale() {
  int s = scale();
  if (last_scale_ == s) return;
  last_scale_ = s;
  WindowEvent e{WindowEvent::Kind::ScaleFactorChanged};
  e.scale_factor = s;
  if (auto size = inner_size()) e.size = *size;
  emit(e);
}

// ---- queries ----------------------------------------------------------------------

Result<PhysicalSize> GtkShellWindow::inner_size() const {
  // The client size is logical and is multiplied by the scale: 800x600 at scale 2 becomes
  // 1600x1200.
  int w = 0, h = 0, s = scale();
  gtk_window_get_size(GTK_WINDOW(window_.get()), &w, &h);
  return PhysicalSize{static_cast<std::uint32_t>(std::max(w, 0) * s),
                      static_cast<std::uint32_t>(std::max(h, 0) * s)};
}

// Frame extents include the window manager's decorations; before the window is realised, the inner
// size stands in.
Result<PhysicalSize> GtkShellWindow::outer_size() const {
  GdkWindow* gw = gtk_widget_get_window(window_.get());
  if (!gw) return inner_size();
  GdkRectangle r;
  gdk_window_get_frame_extents(gw, &r);
  int s = scale();
  return PhysicalSize{static_cast<std::uint32_t>(std::max(r.width, 0) * s),
                      static_cast<std::uint32_t>(std::max(r.height, 0) * s)};
}

// The origin of the client area in screen coordinates; before realisation, the outer position
// stands in.
Result<PhysicalPosition> GtkShellWindow::inner_position() const {
  GdkWindow* gw = gtk_widget_get_window(window_.get());
  if (!gw) return outer_position();
  int x = 0, y = 0, s = scale();
  gdk_window_get_origin(gw, &x, &y);
  return PhysicalPosition{x * s, y * s};
}

// Before realisation, GTK's remembered window position is used; afterwards, the frame's top-left
// corner.
Result<PhysicalPosition> GtkShellWindow::outer_position() const {
  int s = scale();
  GdkWindow* gw = gtk_widget_get_window(window_.get());
  if (!gw) {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_.get()), &x, &y);
    return PhysicalPosition{x * s, y * s};
  }
  GdkRectangle r;
  gdk_window_get_frame_extents(gw, &r);
  return PhysicalPosition{r.x * s, r.y * s};
}

Result<double> GtkShellWindow::scale_factor() const { return static_cast<double>(scale()); }

Result<bool> GtkShellWindow::is_maximized() const {
  return static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(window_.get())));
}

// Reads the live GdkWindow state when one exists, and otherwise the state cached from the last
// window-state event.
Result<bool> GtkShellWindow::is_minimized() const {
  GdkWindow* gw = gtk_widget_get_window(window_.get());
  GdkWindowState st = gw ? gdk_window_get_state(gw) : state_;
  return (st & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> GtkShellWindow::is_fullscreen() const {
  GdkWindow* gw = gtk_widget_get_window(window_.get());
  GdkWindowState st = gw ? gdk_window_get_state(gw) : state_;
  return (st & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<bool> GtkShellWindow::is_decorated() const {
  return static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(window_.get())));
}

// A window waiting for its deferred first show already counts as visible.
Result<bool> GtkShellWindow::is_visible() const {
  return show_pending_ || static_cast<bool>(gtk_widget_get_visible(window_.get()));
}

Result<bool> GtkShellWindow::is_focused() const {
  return static_cast<bool>(gtk_window_is_active(GTK_WINDOW(window_.get())));
}

Result<bool> GtkShellWindow::is_resizable() const {
  return static_cast<bool>(gtk_window_get_resizable(GTK_WINDOW(window_.get())));
}

Result<bool> GtkShellWindow::is_maximizable() const { return maximizable_; }

Result<bool> GtkShellWindow::is_minimizable() const { return minimizable_; }

Result<bool> GtkShellWindow::is_closable() const {
  return static_cast<bool>(gtk_window_get_deletable(GTK_WINDOW(window_.get())));
}

// Starts from the definition and then follows the window-state events.
Result<bool> GtkShellWindow::is_always_on_top() const { return always_on_top_; }

Result<bool> GtkShellWindow::is_enabled() const {
  return static_cast<bool>(gtk_widget_get_sensitive(window_.get()));
}

Result<std::string> GtkShellWindow::title() const {
  const char* t = gtk_window_get_title(GTK_WINDOW(window_.get()));
  return std::string(t ? t : "");
}

// An explicit "Dark" or "Light" theme wins. Otherwise the window is dark when the application
// prefers a dark theme or the GTK theme name contains "dark".
Result<Theme> GtkShellWindow::theme() const {
  if (theme_ == "Dark") return Theme::Dark;
  if (theme_ == "Light") return Theme::Light;
  gboolean prefer_dark = FALSE;
  char* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &name, nullptr);
  bool dark = prefer_dark || contains_dark(name);
  g_free(name);
  return dark ? Theme::Dark : Theme::Light;
}

Result<std::vector<MonitorInfo>> GtkShellWindow::available_monitors() const {
  return gtk_monitors();
}

// A realised window uses the monitor it is on; otherwise the monitor under its logical position is
// used.
Result<std::optional<MonitorInfo>> GtkShellWindow::current_monitor() const {
  GdkDisplay* display = gtk_widget_get_display(window_.get());
  GdkWindow* gw = gtk_widget_get_window(window_.get());
  if (gw) return info_of(gdk_display_get_monitor_at_window(display, gw));
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_.get()), &x, &y);
  return info_of(gdk_display_get_monitor_at_point(display, x, y));
}

Result<std::optional<MonitorInfo>> GtkShellWindow::primary_monitor() const {
  GdkDisplay* display = gtk_widget_get_display(window_.get());
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  // X servers without a primary output mark none; the first monitor is the primary then.
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  return info_of(m);
}

// Searches the same physical-pixel monitor list that available_monitors() returns.
Result<std::optional<MonitorInfo>> GtkShellWindow::monitor_from_point(double x, double y) const {
  return monitor_at(gtk_monitors(), x, y);
}

// The pointer's logical position is multiplied by this window's scale factor.
Result<PhysicalPosition> GtkShellWindow::cursor_position() const {
  GdkDisplay* display = gtk_widget_get_display(window_.get());
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer) return fail("no pointer device");
  int x = 0, y = 0, s = scale();
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return PhysicalPosition{x * s, y * s};
}

// ---- operations -------------------------------------------------------------------

Result<void> GtkShellWindow::set_title(const std::string& title) {
  gtk_window_set_title(GTK_WINDOW(window_.get()), title.c_str());
  return {};
}

Result<void> GtkShellWindow::set_decorations(bool decorated) {
  gtk_window_set_decorated(GTK_WINDOW(window_.get()), decorated);
  return {};
}

// While the window is maximized, or while any maximize or unmaximize request is pending, the
// position is also kept so on_state() can apply it again after leaving maximized mode; the move is
// still issued now.
Result<void> GtkShellWindow::set_position(PhysicalPosition outer) {
  int s = scale();
  GtkWindow* w = GTK_WINDOW(window_.get());
  if (gtk_window_is_maximized(w) || asked_maximized_)
    deferred_move_ = outer;
  else
    deferred_move_.reset();
  // North-west gravity: the position is the frame's top-left corner.
  gtk_window_move(GTK_WINDOW(window_.get()), to_logical(outer.x, s), to_logical(outer.y, s));
  return {};
}

// After ask_maximized(false), the request is still pending until the window manager confirms it,
// so the size is kept for replay on that confirmation.
Result<void> GtkShellWindow::set_size(PhysicalSize inner) {
  GtkWindow* w = GTK_WINDOW(window_.get());
  int s = scale();
  // Leaves maximized mode first, also a maximize the window manager has not confirmed.
  if (gtk_window_is_maximized(w) || asked_maximized_.value_or(false)) ask_maximized(false);
  if (gtk_window_is_maximized(w) || asked_maximized_)
    deferred_size_ = inner;
  else
    deferred_size_.reset();
  gtk_window_resize(w, std::max(1, to_logical(inner.width, s)),
                    std::max(1, to_logical(inner.height, s)));
  return {};
}

// Physical pixels are divided by the scale without rounding, and apply_hints() rounds up: 301 at
// scale 2 gives 150.5, which becomes 151.
Result<void> GtkShellWindow::set_min_size(std::optional<PhysicalSize> inner) {
  int s = scale();
  if (inner) {
    hints_.min_width = static_cast<double>(inner->width) / s;
    hints_.min_height = static_cast<double>(inner->height) / s;
  } else {
    hints_.min_width.reset();
    hints_.min_height.reset();
  }
  apply_hints();
  return {};
}

// Tracked through ask_maximized(), so an unconfirmed request is retried once and defers later
// moves and resizes.
Result<void> GtkShellWindow::maximize() {
  ask_maximized(true);
  return {};
}

Result<void> GtkShellWindow::unmaximize() {
  ask_maximized(false);
  return {};
}

Result<void> GtkShellWindow::minimize() {
  gtk_window_iconify(GTK_WINDOW(window_.get()));
  return {};
}

Result<void> GtkShellWindow::set_fullscreen(bool fullscreen) {
  if (fullscreen)
    gtk_window_fullscreen(GTK_WINDOW(window_.get()));
  else
    gtk_window_unfullscreen(GTK_WINDOW(window_.get()));
  return {};
}

// Clearing show_pending_ cancels the deferred first show, so it cannot override this call.
Result<void> GtkShellWindow::show() {
  show_pending_ = false;
  gtk_widget_show(window_.get());
  return {};
}

Result<void> GtkShellWindow::hide() {
  show_pending_ = false;
  gtk_widget_hide(window_.get());
  return {};
}

Result<void> GtkShellWindow::set_focus() {
  gtk_window_present(GTK_WINDOW(window_.get()));
  return {};
}

// Starts a window-manager move with button 1 at the pointer's current position.
Result<void> GtkShellWindow::start_dragging() {
  GdkDisplay* display = gtk_widget_get_display(window_.get());
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer) return fail("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_.get()), 1, x, y, GDK_CURRENT_TIME);
  return {};
}

Result<void> GtkShellWindow::close() {
  // The same path as the window manager's close button: delete-event, then destroy.
  gtk_window_close(GTK_WINDOW(window_.get()));
  return {};
}

// The destroy signal that follows sets destroyed_, so the destructor will not destroy the window
// again.
Result<void> GtkShellWindow::destroy() {
  gtk_widget_destroy(window_.get());
  return {};
}

}  // namespace mv::platform::gtk
