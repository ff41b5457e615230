/*
 * Wraps a Win32 top-level window whose procedure turns system messages into WindowEvents for a
 * sink, and answers the NativeWindow queries and operations in physical pixels. create registers
 * the window class once, builds the HWND from a WindowDefinition (logical sizes scaled by the
 * primary monitor's DPI), sets icons and placement, and posts the first show to a later loop turn.
 * The static window_proc finds the object through GWLP_USERDATA and forwards to handle. A pending
 * show and a pending maximize are kept in show_pending_ and show_maximized_, so placement calls
 * made right after create still apply before the window first appears.
 */
#include "platform/win32/backend/window.hpp"

// clang-format off
#include <windows.h>
#include <shellscalingapi.h>
// clang-format on

#include <algorithm>
#include <cmath>

#include "platform/win32/backend/ui.hpp"
#include "platform/win32/win32.hpp"

namespace mv::platform::win32 {

namespace win = sys::win32;

namespace {

constexpr const wchar_t* kClassName = L"MarrowvaleWindow";
// The executable's icon group (platform/win32/marrowvale.rc).
constexpr WORD kIconGroup = 32512;

// Effective DPI over 96, e.g. 144 DPI gives 1.5; a null monitor or a failed query gives 1.0. Only
// the horizontal DPI is used.
double monitor_scale(HMONITOR monitor) {
  UINT x = 96, y = 96;
  if (!monitor || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y))) return 1.0;
  return x / 96.0;
}

MonitorInfo monitor_info(HMONITOR monitor) {
  MONITORINFOEXW mi{};
  mi.cbSize = sizeof mi;
  MonitorInfo info;
  // On failure the default-constructed MonitorInfo is returned as it is.
  if (!GetMonitorInfoW(monitor, &mi)) return info;
  info.name = win::narrow(mi.szDevice);
  info.position = {mi.rcMonitor.left, mi.rcMonitor.top};
  // Widths and heights are clamped at 0 before the unsigned cast, so an inverted rectangle gives 0
  // rather than a huge value.
  info.size = {static_cast<std::uint32_t>(std::max(0L, mi.rcMonitor.right - mi.rcMonitor.left)),
               static_cast<std::uint32_t>(std::max(0L, mi.rcMonitor.bottom - mi.rcMonitor.top))};
  info.scale_factor = monitor_scale(monitor);
  return info;
}

std::optional<MonitorInfo> info_of(HMONITOR monitor) {
  if (!monitor) return std::nullopt;
  return monitor_info(monitor);
}

// Rounds to the nearest pixel, halves away from zero: 101 logical at 1.5 gives 151.5, so 152.
int physical(double logical, double scale) {
  return static_cast<int>(std::lround(logical * scale));
}

HICON icon_from(const Icon& icon) {
  // Rejects an empty icon or a buffer of the wrong length: a 32 by 32 icon needs exactly 32*32*4 =
  // 4096 bytes.
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
    return nullptr;
  BITMAPV5HEADER h{};
  h.bV5Size = sizeof h;
  h.bV5Width = static_cast<LONG>(icon.width);
  h.bV5Height = -static_cast<LONG>(icon.height);  // top-down rows
  h.bV5Planes = 1;
  h.bV5BitCount = 32;
  // With these masks each 32-bit pixel is stored as B, G, R, A in memory, which is why the loop
  // below swaps the red and blue bytes.
  h.bV5Compression = BI_BITFIELDS;
  h.bV5RedMask = 0x00FF0000;
  h.bV5GreenMask = 0x0000FF00;
  h.bV5BlueMask = 0x000000FF;
  h.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC dc = GetDC(nullptr);
  HBITMAP color =
      CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  if (!color) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {  // RGBA to BGRA
    out[i] = static_cast<std::uint8_t>(icon.rgba[i + 2]);
    out[i + 1] = static_cast<std::uint8_t>(icon.rgba[i + 1]);
    out[i + 2] = static_cast<std::uint8_t>(icon.rgba[i]);
    out[i + 3] = static_cast<std::uint8_t>(icon.rgba[i + 3]);
  }
  // The monochrome mask is created without bits; if it fails, CreateIconIndirect gets a null mask.
  HBITMAP mask =
      CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1, nullptr);
  ICONINFO ii{};
  ii.fIcon = TRUE;
  ii.hbmColor = color;
  ii.hbmMask = mask;
  HICON result = CreateIconIndirect(&ii);
  // The colour bitmap is released whether or not the icon was created.
  DeleteObject(color);
  if (mask) DeleteObject(mask);
  return result;
}

bool apps_use_dark_theme() {
  DWORD value = 1, size = sizeof value;
  // A missing value or a failed read counts as the light theme; only a stored 0 counts as dark.
  if (RegGetValueW(HKEY_CURRENT_USER,
                   L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return false;
  return value == 0;
}

}  // namespace

std::vector<MonitorInfo> win32_monitors() {
  std::vector<MonitorInfo> out;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<MonitorInfo>*>(data)->push_back(monitor_info(monitor));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

Win32Window::Win32Window(WindowEventSink events) : events_(std::move(events)) {}

Win32Window::~Win32Window() {
  // Clearing GWLP_USERDATA first makes window_proc send every message DestroyWindow produces
  // straight to DefWindowProcW, so no Destroyed event is emitted from here.
  if (hwnd_ && !destroyed_) {
    // Gone with its last owner; no events reach an object being destroyed.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  // Icons loaded with LR_SHARED belong to the system and are not destroyed; an owned icon serves
  // as both big and small, so a single DestroyIcon releases it.
  if (owns_icons_) {
    if (big_icon_) DestroyIcon(big_icon_);
  }
}

Result<std::shared_ptr<Win32Window>> Win32Window::create(const WindowDefinition& d,
                                                         const std::optional<Icon>& default_icon,
                                                         WindowEventSink events) {
  // The class is registered on the first call only; if that registration fails the atom stays 0
  // and every later create fails here too.
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &Win32Window::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc);
  }();
  if (!atom) return std::unexpected(win::last_error());

  std::shared_ptr<Win32Window> self(new Win32Window(std::move(events)));
  self->maximizable_ = d.maximizable;
  self->minimizable_ = d.minimizable;
  self->closable_ = d.closable;
  self->theme_ = d.theme;

  // Undecorated windows are popups that keep a system menu and minimize box, so taskbar actions
  // still reach them.
  DWORD style = d.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
  if (!d.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!d.maximizable) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
  if (!d.minimizable) style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
  // WS_CLIPCHILDREN keeps the parent's background painting off child windows that fill the client
  // area.
  style |= WS_CLIPCHILDREN;
  DWORD ex_style = 0;
  if (d.always_on_top) ex_style |= WS_EX_TOPMOST;
  // A tool window gets no taskbar button; WS_EX_NOACTIVATE keeps clicks from activating it.
  if (d.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
  if (!d.focusable) ex_style |= WS_EX_NOACTIVATE;

  // The size the definition gives is the client area in logical pixels, on the monitor
  // the window opens on (the one at its position, else the primary one).
  POINT anchor{0, 0};
  // The anchor is (0,0), so the scale comes from the primary monitor.
  HMONITOR monitor = MonitorFromPoint(anchor, MONITOR_DEFAULTTOPRIMARY);
  const double s = monitor_scale(monitor);
  const std::wstring title = win::widen(d.title);
  // The default position and size are placeholders; the real outer rectangle is set below once
  // outer_for can read the window's styles and DPI.
  HWND hwnd = CreateWindowExW(ex_style, kClassName, title.c_str(), style, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return std::unexpected(win::last_error());
  self->hwnd_ = hwnd;
  // Messages sent during CreateWindowExW arrive before this pointer is stored, so window_proc
  // passes them to DefWindowProcW and no events are emitted for them.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));

  // An axis left unset becomes 0; for the maximum, WM_GETMINMAXINFO reads 0 as unbounded.
  auto limit = [&](std::optional<double> w, std::optional<double> h) -> std::optional<SIZE> {
    if (!w && !h) return std::nullopt;
    return SIZE{w ? physical(*w, s) : 0, h ? physical(*h, s) : 0};
  };
  self->min_inner_ = limit(d.min_width, d.min_height);
  self->max_inner_ = limit(d.max_width, d.max_height);

  // Example: 800 by 600 logical at 1.5 gives a 1200 by 900 client area, then outer_for adds the
  // frame; a zero width or height is raised to 1.
  const SIZE inner{std::max(1, physical(d.width, s)), std::max(1, physical(d.height, s))};
  const SIZE outer = self->outer_for(inner);
  int x = 0, y = 0;
  // A position is used only when both x and y are given; otherwise both come from the work area.
  if (d.x && d.y) {
    x = physical(*d.x, s);
    y = physical(*d.y, s);
  } else {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(monitor, &mi);
    const RECT& work = mi.rcWork;
    // Centred on the work area when asked, else near its top-left corner.
    x = d.center ? work.left + (work.right - work.left - outer.cx) / 2 : work.left + 32;
    y = d.center ? work.top + (work.bottom - work.top - outer.cy) / 2 : work.top + 32;
  }
  SetWindowPos(hwnd, nullptr, x, y, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  if (!d.closable) EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);

  // The executable's own icon group; the settings' icon when the executable has none.
  HINSTANCE instance = GetModuleHandleW(nullptr);
  self->big_icon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconGroup),
                                                  IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                  GetSystemMetrics(SM_CYICON), LR_SHARED));
  self->small_icon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconGroup),
                                                    IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                    GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  // The fallback icon is built from the definition's pixels and used for both sizes; owns_icons_
  // is set only if it was created, so the destructor frees only what this code made.
  if (!self->big_icon_ && default_icon) {
    self->big_icon_ = icon_from(*default_icon);
    self->small_icon_ = self->big_icon_;
    self->owns_icons_ = self->big_icon_ != nullptr;
  }
  if (self->big_icon_) SendMessageW(hwnd, WM_SETICON, ICON_BIG, LPARAM(self->big_icon_));
  if (self->small_icon_) SendMessageW(hwnd, WM_SETICON, ICON_SMALL, LPARAM(self->small_icon_));

  // Entering fullscreen before the first show saves the placement computed above, so leaving
  // fullscreen returns to it.
  if (d.fullscreen) (void)self->set_fullscreen(true);
  self->show_maximized_ = d.maximized;
  if (d.visible) {
    // Shown once the creating turn of the loop is over, so that a placement its creator
    // sets right away (position, size, leaving maximized mode) is in place when the
    // window first appears.
    self->show_pending_ = true;
    // The task holds only a weak pointer, so a window dropped before the task runs is neither kept
    // alive nor shown; show, hide and hold_back_show clear show_pending_ and so cancel this show.
    ui_post([weak = std::weak_ptr<Win32Window>(self), focus = d.focus && d.focusable] {
      auto shown = weak.lock();
      if (!shown || !shown->show_pending_ || shown->destroyed_) return;
      shown->show_pending_ = false;
      const bool maximized = std::exchange(shown->show_maximized_, false);
      // SW_SHOWNA shows without activating, used when focus was not asked for or the window is not
      // focusable.
      ShowWindow(shown->hwnd_, maximized ? SW_SHOWMAXIMIZED : focus ? SW_SHOW : SW_SHOWNA);
      if (focus) SetForegroundWindow(shown->hwnd_);
    });
  }
  return self;
}

void Win32Window::set_content_resizer(std::function<void(const RECT&)> resize) {
  resize_content_ = std::move(resize);
  // Called at once with the current client area, so newly attached content fills the window
  // without waiting for a WM_SIZE.
  if (resize_content_ && !destroyed_) {
    RECT r{};
    GetClientRect(hwnd_, &r);
    resize_content_(r);
  }
}

void Win32Window::set_move_listener(std::function<void()> moved) { moved_ = std::move(moved); }

LRESULT CALLBACK Win32Window::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // A null pointer means the object is not attached yet or is being destroyed.
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  // Held for the call: a handler may drop the last owner.
  auto keep = self->weak_from_this().lock();
  // The lock fails once the last shared owner is gone, which covers messages arriving during
  // destruction.
  if (!keep) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->handle(message, wparam, lparam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // WM_MOVE and WM_SIZE break rather than return, so DefWindowProcW still handles them after the
    // events.
    case WM_MOVE:
      report_geometry();
      if (moved_) moved_();
      break;
    case WM_SIZE: {
      RECT r{};
      GetClientRect(hwnd_, &r);
      if (resize_content_) resize_content_(r);
      report_geometry();
      break;
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // The stored limits are client sizes; outer_for turns them into the window sizes the system
      // tracks.
      if (min_inner_) {
        const SIZE o = outer_for(*min_inner_);
        info->ptMinTrackSize = {o.cx, o.cy};
      }
      if (max_inner_) {
        const SIZE o = outer_for(
            {max_inner_->cx ? max_inner_->cx : 1 << 24, max_inner_->cy ? max_inner_->cy : 1 << 24});
        info->ptMaxTrackSize = {o.cx, o.cy};
      }
      return 0;
    }
    case WM_CLOSE:
      // The event cannot keep the window open: after it the window is destroyed, unless a handler
      // already destroyed it.
      emit(WindowEvent{WindowEvent::Kind::CloseRequested});
      if (!destroyed_) DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      // destroyed_ guards against emitting Destroyed twice and tells other members the HWND is
      // gone.
      if (!destroyed_) {
        destroyed_ = true;
        emit(WindowEvent{WindowEvent::Kind::Destroyed});
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      WindowEvent e{WindowEvent::Kind::Focused};
      e.focused = message == WM_SETFOCUS;
      emit(e);
      break;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // The system's suggested rectangle is applied before the size is read, so the event carries
      // the client size for the new DPI.
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      WindowEvent e{WindowEvent::Kind::ScaleFactorChanged};
      // The low word of wparam is the new DPI, e.g. 120 gives 1.25.
      e.scale_factor = LOWORD(wparam) / 96.0;
      if (auto size = inner_size()) e.size = *size;
      emit(e);
      return 0;
    }
    case WM_SETTINGCHANGE:
      // Only windows without a fixed theme follow the system setting; the notification names its
      // area as a string in lparam.
      if (lparam && !theme_ &&
          std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) == L"ImmersiveColorSet") {
        WindowEvent e{WindowEvent::Kind::ThemeChanged};
        e.theme = apps_use_dark_theme() ? Theme::Dark : Theme::Light;
        emit(e);
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

void Win32Window::emit(const WindowEvent& event) {
  if (!events_) return;
  // Exceptions from the sink are swallowed so that none unwinds through the window procedure into
  // system code.
  try {
    events_(event);
  } catch (...) {
    // Hooks without a caller ignore their failures.
  }
}

void Win32Window::report_geometry() {
  // Minimized windows are skipped so their off-screen minimized placement is never reported.
  if (destroyed_ || IsIconic(hwnd_)) return;
  auto position = outer_position();
  auto size = inner_size();
  // Events are emitted only when the value differs from the last one reported, so repeated WM_MOVE
  // or WM_SIZE with the same geometry stay silent.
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

double Win32Window::scale() const {
  const UINT dpi = GetDpiForWindow(hwnd_);
  // GetDpiForWindow returns 0 for an invalid handle, which falls back to a scale of 1.0.
  return dpi ? dpi / 96.0 : 1.0;
}

SIZE Win32Window::outer_for(SIZE inner) const {
  RECT r{0, 0, inner.cx, inner.cy};
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  // The frame is computed for the window's own DPI and its current styles, so the result changes
  // after set_decorations or set_fullscreen.
  AdjustWindowRectExForDpi(&r, style, FALSE, ex_style, GetDpiForWindow(hwnd_));
  return {r.right - r.left, r.bottom - r.top};
}

// ---- queries ----------------------------------------------------------------------

Result<PhysicalSize> Win32Window::inner_size() const {
  RECT r{};
  if (!GetClientRect(hwnd_, &r)) return std::unexpected(win::last_error());
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0L, r.right - r.left)),
                      static_cast<std::uint32_t>(std::max(0L, r.bottom - r.top))};
}

Result<PhysicalSize> Win32Window::outer_size() const {
  RECT r{};
  if (!GetWindowRect(hwnd_, &r)) return std::unexpected(win::last_error());
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0L, r.right - r.left)),
                      static_cast<std::uint32_t>(std::max(0L, r.bottom - r.top))};
}

Result<PhysicalPosition> Win32Window::inner_position() const {
  POINT p{0, 0};
  if (!ClientToScreen(hwnd_, &p)) return std::unexpected(win::last_error());
  return PhysicalPosition{p.x, p.y};
}

Result<PhysicalPosition> Win32Window::outer_position() const {
  RECT r{};
  if (!GetWindowRect(hwnd_, &r)) return std::unexpected(win::last_error());
  return PhysicalPosition{r.left, r.top};
}

Result<double> Win32Window::scale_factor() const { return scale(); }
Result<bool> Win32Window::is_maximized() const {
  // A maximize still waiting for the first show already counts as maximized.
  return show_maximized_ || IsZoomed(hwnd_) != FALSE;
}
Result<bool> Win32Window::is_minimized() const { return IsIconic(hwnd_) != FALSE; }
Result<bool> Win32Window::is_fullscreen() const { return before_fullscreen_.has_value(); }
Result<bool> Win32Window::is_decorated() const {
  return (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
}
Result<bool> Win32Window::is_visible() const {
  // A window whose first show is still pending counts as visible.
  return show_pending_ || IsWindowVisible(hwnd_) != FALSE;
}
Result<bool> Win32Window::is_focused() const { return GetForegroundWindow() == hwnd_; }
Result<bool> Win32Window::is_resizable() const {
  return (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_THICKFRAME) != 0;
}
Result<bool> Win32Window::is_maximizable() const { return maximizable_; }
Result<bool> Win32Window::is_minimizable() const { return minimizable_; }
Result<bool> Win32Window::is_closable() const { return closable_; }
Result<bool> Win32Window::is_always_on_top() const {
  return (GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}
Result<bool> Win32Window::is_enabled() const { return IsWindowEnabled(hwnd_) != FALSE; }

Result<std::string> Win32Window::title() const {
  const int n = GetWindowTextLengthW(hwnd_);
  // One extra character leaves room for the terminator; the string is then cut to the characters
  // actually copied.
  std::wstring text(static_cast<std::size_t>(std::max(n, 0)) + 1, L'\0');
  const int got = GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return win::narrow(text);
}

Result<Theme> Win32Window::theme() const {
  // Only the exact strings "Dark" and "Light" fix the theme; any other value, like none, follows
  // the system setting.
  if (theme_ == "Dark") return Theme::Dark;
  if (theme_ == "Light") return Theme::Light;
  return apps_use_dark_theme() ? Theme::Dark : Theme::Light;
}

Result<std::vector<MonitorInfo>> Win32Window::available_monitors() const {
  return win32_monitors();
}
Result<std::optional<MonitorInfo>> Win32Window::current_monitor() const {
  return info_of(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST));
}
Result<std::optional<MonitorInfo>> Win32Window::primary_monitor() const {
  return info_of(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}
Result<std::optional<MonitorInfo>> Win32Window::monitor_from_point(double x, double y) const {
  return monitor_at(win32_monitors(), x, y);
}
Result<PhysicalPosition> Win32Window::cursor_position() const {
  POINT p{};
  if (!GetCursorPos(&p)) return std::unexpected(win::last_error());
  return PhysicalPosition{p.x, p.y};
}

// ---- operations -------------------------------------------------------------------

Result<void> Win32Window::set_title(const std::string& title) {
  if (!SetWindowTextW(hwnd_, win::widen(title).c_str())) return std::unexpected(win::last_error());
  return {};
}

Result<void> Win32Window::set_decorations(bool decorated) {
  // Turning decorations on swaps WS_POPUP for a caption and system menu; turning them off does the
  // reverse.
  LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  if (decorated)
    style = (style & ~LONG_PTR(WS_POPUP)) | WS_CAPTION | WS_SYSMENU;
  else
    style = (style & ~LONG_PTR(WS_CAPTION)) | WS_POPUP;
  SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
  // SWP_FRAMECHANGED makes the new style take effect without moving or resizing the window.
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return {};
}

Result<void> Win32Window::set_position(PhysicalPosition outer) {
  if (IsZoomed(hwnd_) || show_maximized_) {
    // A maximized window stays where it is; the move applies to its restored placement.
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(hwnd_, &wp);
    // The restored size is kept and only its origin moves to the requested point.
    const LONG w = wp.rcNormalPosition.right - wp.rcNormalPosition.left;
    const LONG h = wp.rcNormalPosition.bottom - wp.rcNormalPosition.top;
    wp.rcNormalPosition = {outer.x, outer.y, outer.x + w, outer.y + h};
    if (show_maximized_) wp.showCmd = SW_HIDE;  // not shown yet: the pending show decides
    SetWindowPlacement(hwnd_, &wp);
    return {};
  }
  // The requested point is the outer top-left corner, frame included.
  if (!SetWindowPos(hwnd_, nullptr, outer.x, outer.y, 0, 0,
                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
    return std::unexpected(win::last_error());
  return {};
}

Result<void> Win32Window::set_size(PhysicalSize inner) {
  // Leaves maximized mode first, also a maximize still waiting to be shown.
  show_maximized_ = false;
  if (IsZoomed(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  // The client size is clamped to at least 1 by 1 and converted to an outer size with the current
  // frame.
  const SIZE outer = outer_for({static_cast<LONG>(std::max<std::uint32_t>(inner.width, 1)),
                                static_cast<LONG>(std::max<std::uint32_t>(inner.height, 1))});
  if (!SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy,
                    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
    return std::unexpected(win::last_error());
  return {};
}

Result<void> Win32Window::set_min_size(std::optional<PhysicalSize> inner) {
  // The new limit applies from the next WM_GETMINMAXINFO; the current size is left as it is.
  // Values are physical pixels and are not scaled.
  if (inner)
    min_inner_ = SIZE{static_cast<LONG>(inner->width), static_cast<LONG>(inner->height)};
  else
    min_inner_.reset();
  return {};
}

Result<void> Win32Window::maximize() {
  // Before the first show the maximize is only recorded; the posted show applies it with
  // SW_SHOWMAXIMIZED.
  if (show_pending_) {
    show_maximized_ = true;
    return {};
  }
  ShowWindow(hwnd_, SW_MAXIMIZE);
  return {};
}

Result<void> Win32Window::unmaximize() {
  show_maximized_ = false;
  if (IsZoomed(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  return {};
}

Result<void> Win32Window::minimize() {
  ShowWindow(hwnd_, SW_MINIMIZE);
  return {};
}

Result<void> Win32Window::set_fullscreen(bool fullscreen) {
  // Asking for the current state does nothing, so the saved style and placement are never
  // overwritten.
  if (fullscreen == before_fullscreen_.has_value()) return {};
  if (fullscreen) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(hwnd_, &wp);
    const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    before_fullscreen_.emplace(style, wp);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &mi);
    // The overlapped-window bits are removed and the window covers the whole monitor, taskbar area
    // included, not just the work area.
    SetWindowLongPtrW(hwnd_, GWL_STYLE, (style & ~LONG_PTR(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
    const RECT& m = mi.rcMonitor;
    SetWindowPos(hwnd_, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                 SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  } else {
    // The state is restored in order: style first, then placement, then a frame change so the
    // restored frame is drawn.
    auto [style, wp] = *before_fullscreen_;
    before_fullscreen_.reset();
    SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
    SetWindowPlacement(hwnd_, &wp);
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER);
  }
  return {};
}

Result<void> Win32Window::show() {
  // Clearing the flag makes the posted first show a no-op; a recorded maximize is applied here
  // instead.
  show_pending_ = false;
  ShowWindow(hwnd_, std::exchange(show_maximized_, false) ? SW_SHOWMAXIMIZED : SW_SHOW);
  return {};
}

Result<void> Win32Window::hide() {
  show_pending_ = false;
  ShowWindow(hwnd_, SW_HIDE);
  return {};
}

Result<void> Win32Window::set_focus() {
  // A minimized window is restored first so that focusing it makes it visible.
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  SetForegroundWindow(hwnd_);
  SetFocus(hwnd_);
  return {};
}

Result<void> Win32Window::start_dragging() {
  // Mouse capture is released and a caption click is sent so the system runs its own window-move
  // handling.
  ReleaseCapture();
  SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
  return {};
}

Result<void> Win32Window::close() {
  // The same path as the close button: close requested, then destroyed.
  PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  return {};
}

Result<void> Win32Window::destroy() {
  // Unlike close, no CloseRequested event is emitted; WM_DESTROY still reports Destroyed.
  if (!DestroyWindow(hwnd_)) return std::unexpected(win::last_error());
  return {};
}

}  // namespace mv::platform::win32
