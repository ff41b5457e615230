/*
 * Hosts one web view runtime controller inside a Win32Window and connects it to the shell's
 * WebViewConfig. create() checks for the runtime, then build() makes the environment and
 * controller, waiting on each asynchronous step. build() then applies settings, injects scripts,
 * registers the local-scheme filters, connects events and navigates to the start URL, in that
 * order. Runtime callbacks hold only a weak pointer to the view and do nothing once it is gone or
 * destroyed(). Resource requests and new-window decisions are deferred and finished on the UI
 * thread, since the runtime's objects belong to it.
 */
#include "platform/win32/backend/webview.hpp"

// clang-format off
#include <windows.h>
#include <shlwapi.h>
// clang-format on

#include <algorithm>

#include "base/url.hpp"
#include "platform/win32/backend/environment.hpp"
#include "platform/win32/backend/load_status.hpp"
#include "platform/win32/backend/loader.hpp"
#include "platform/win32/backend/local_scheme.hpp"
#include "platform/win32/backend/ui.hpp"
#include "platform/win32/win32.hpp"

namespace mv::platform::win32 {

namespace win = sys::win32;

namespace {

using Weak = std::weak_ptr<Win32WebView>;

// A request body larger than this is refused rather than read into memory.
constexpr std::size_t kMaxRequestBody = 32u << 20;

// Reads in 16 KiB chunks until Read() yields zero bytes or S_FALSE; a null stream means an empty
// body. Once the total would pass kMaxRequestBody (32 MiB) the read stops with an error, so no
// more than that is ever held.
Result<Bytes> read_stream(IStream* stream) {
  Bytes body;
  if (!stream) return body;
  std::uint8_t buffer[16384];
  for (;;) {
    ULONG n = 0;
    const HRESULT hr = stream->Read(buffer, sizeof buffer, &n);
    if (FAILED(hr)) return std::unexpected(win::hresult_error(hr));
    if (n == 0) break;
    if (body.size() + n > kMaxRequestBody) return fail("the request body is too large");
    body.insert(body.end(), buffer, buffer + n);
    // S_FALSE marks the end of the stream, but the bytes read along with it are already kept.
    if (hr == S_FALSE) break;
  }
  return body;
}

// Accepts "#RRGGBB" or "#RRGGBBAA" in hex digits of either case; anything else gives nullopt. The
// six-digit form gets an opaque alpha appended, and the fields go out in A, R, G, B order:
// "#102030" makes v 0x102030FF, so A is 0xFF, R 0x10, G 0x20 and B 0x30.
std::optional<COREWEBVIEW2_COLOR> parse_color(const std::string& text) {
  if (text.size() != 7 && text.size() != 9) return std::nullopt;
  if (text[0] != '#') return std::nullopt;
  unsigned long v = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<unsigned long>(d);
  }
  if (text.size() == 7) v = (v << 8) | 0xFF;
  return COREWEBVIEW2_COLOR{static_cast<BYTE>(v & 0xFF), static_cast<BYTE>(v >> 24),
                            static_cast<BYTE>((v >> 16) & 0xFF),
                            static_cast<BYTE>((v >> 8) & 0xFF)};
}

// A resource request waiting for its answer. The runtime's objects belong to the UI
// thread, so the last reference, wherever it is dropped, is released there.
struct PendingRequest {
  Com<ICoreWebView2WebResourceRequestedEventArgs> args;
  Com<ICoreWebView2Deferral> deferral;
  PendingRequest() = default;
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;
  ~PendingRequest() {
    if (on_ui_thread()) return;
    // Moving the members into the task leaves them empty, so the member destructors that follow
    // release nothing. When the post is refused, the task itself is destroyed at the end of this
    // scope and releases them on this thread.
    std::function<void()> release = [a = std::move(args), d = std::move(deferral)] {};
    ui_post_if_running(release);  // else released here: the loop has ended
  }
};

// Calls `fn` on the UI thread: now when already there, else through the post primitive.
void on_ui(std::function<void()> fn) {
  // On the UI thread fn runs inside this call, before on_ui returns.
  if (on_ui_thread())
    fn();
  else
    ui_post(std::move(fn));
}

}  // namespace

Win32WebView::Win32WebView(std::shared_ptr<Win32Window> window, WebViewConfig config)
    : window_(std::move(window)), config_(std::move(config)) {}

// The window is left with no callbacks into a view that is going away. Close() runs only for a
// controller that is not already closed.
Win32WebView::~Win32WebView() {
  network_watch_.reset();
  if (window_) {
    window_->set_content_resizer(nullptr);
    window_->set_move_listener(nullptr);
  }
  if (controller_ && !closed_) controller_->Close();
}

// Any one of these stops the callbacks: a closed view, no window, or a window already destroyed.
bool Win32WebView::destroyed() const { return closed_ || !window_ || window_->destroyed(); }

Result<std::shared_ptr<Win32WebView>> Win32WebView::create(
    const std::shared_ptr<Win32Window>& window, WebViewConfig config) {
  if (runtime_state() == Runtime::Missing) {
    // The user is told by the dialog alone: the window, never shown, stays hidden behind
    // it (a failure to show the dialog changes nothing).
    if (window) window->hold_back_show();
    (void)win::show_error_dialog(window ? window->hwnd() : nullptr, win::missing_runtime_dialog());
    return fail(kRuntimeMissing);
  }
  // build() runs only after the shared_ptr owns the object, because it hands weak_from_this() to
  // every callback.
  std::shared_ptr<Win32WebView> self(new Win32WebView(window, std::move(config)));
  if (auto built = self->build(); !built) return std::unexpected(built.error());
  return self;
}

Result<void> Win32WebView::build() {
  // The environment: data folder (made by the portable host), browser arguments, language.
  auto environment = create_environment(
      {config_.data_dir.native(), win::widen(config_.browser_args), win::widen(config_.language)});
  if (!environment) return std::unexpected(environment.error());
  environment_ = std::move(*environment);

  // Shared by this frame and the completion handler, which may outlive the wait; finished is what
  // wait_for() waits on.
  struct State {
    bool finished = false;
    HRESULT result = E_PENDING;
    Com<ICoreWebView2Controller> controller;
  };
  auto state = std::make_shared<State>();
  auto done = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [state](HRESULT hr, ICoreWebView2Controller* controller) {
        state->result = hr;
        // The handler gets a borrowed pointer, so ref() adds the reference that state keeps.
        state->controller = Com<ICoreWebView2Controller>::ref(controller);
        state->finished = true;
        return S_OK;
      });
  HRESULT hr = E_NOINTERFACE;
  auto environment10 = environment_.as<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10);
  // In-private mode needs ICoreWebView2Environment10. Without it, or with incognito off, the plain
  // creation call is used.
  if (config_.incognito && environment10) {
    Com<ICoreWebView2ControllerOptions> options;
    hr = environment10->CreateCoreWebView2ControllerOptions(options.put());
    if (SUCCEEDED(hr)) hr = options->put_IsInPrivateModeEnabled(TRUE);
    if (SUCCEEDED(hr))
      hr = environment10->CreateCoreWebView2ControllerWithOptions(window_->hwnd(), options.get(),
                                                                  done.get());
  } else {
    hr = environment_->CreateCoreWebView2Controller(window_->hwnd(), done.get());
  }
  if (FAILED(hr)) return std::unexpected(web_view_error(hr));
  // result and controller are read only after the completion handler has set finished.
  if (auto waited = wait_for(state->finished); !waited) return std::unexpected(waited.error());
  if (FAILED(state->result)) return std::unexpected(web_view_error(state->result));
  // A success that delivers no controller still counts as a failure.
  if (!state->controller) return std::unexpected(web_view_error(E_NOINTERFACE));
  controller_ = state->controller;
  if (FAILED(hr = controller_->get_CoreWebView2(view_.put())) || !view_)
    return std::unexpected(web_view_error(FAILED(hr) ? hr : E_NOINTERFACE));

  // The view fills the window's client area and follows it.
  Weak weak = weak_from_this();
  // Both callbacks hold a weak pointer, so the window keeping them does not keep the view alive.
  window_->set_content_resizer([weak](const RECT& r) {
    if (auto self = weak.lock(); self && self->controller_) self->controller_->put_Bounds(r);
  });
  window_->set_move_listener([weak] {
    if (auto self = weak.lock(); self && self->controller_)
      self->controller_->NotifyParentWindowPositionChanged();
  });
  // An unparsable colour, or a controller without ICoreWebView2Controller2, leaves the runtime's
  // default background.
  if (config_.background_color) {
    auto color = parse_color(*config_.background_color);
    auto controller2 = controller_.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2);
    if (color && controller2) controller2->put_DefaultBackgroundColor(*color);
  }

  // Scripts and filters are all in place before Navigate(), so the first document already gets
  // them.
  if (auto r = apply_settings(); !r) return r;
  if (auto r = add_scripts(); !r) return r;
  if (auto r = register_schemes(); !r) return r;
  if (auto r = connect_events(); !r) return r;
  hr = view_->Navigate(win::widen(config_.start_url).c_str());
  if (FAILED(hr)) return std::unexpected(web_view_error(hr));
  return {};
}

Result<void> Win32WebView::apply_settings() {
  Com<ICoreWebView2Settings> s;
  HRESULT hr = view_->get_Settings(s.put());
  if (FAILED(hr) || !s) return std::unexpected(web_view_error(FAILED(hr) ? hr : E_NOINTERFACE));
  // In this order: status bar, context menus, zoom control, developer tools, scripts,
  // user agent, accelerator keys, pinch zoom, non-client regions. Autofill and swipe
  // navigation keep the runtime's defaults.
  s->put_IsStatusBarEnabled(FALSE);
  // Each put's result is ignored; only getting the settings object can fail the build.
  s->put_AreDefaultContextMenusEnabled(config_.context_menu);
  s->put_IsZoomControlEnabled(config_.zoom_hotkeys);
  s->put_AreDevToolsEnabled(config_.devtools);
  s->put_IsScriptEnabled(config_.javascript);
  // Web messages stay on whatever the config says, since on_message() is reached through them.
  s->put_IsWebMessageEnabled(TRUE);
  // Newer settings interfaces are optional: where the runtime lacks one, that setting is skipped.
  if (config_.user_agent)
    if (auto s2 = s.as<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2))
      s2->put_UserAgent(win::widen(*config_.user_agent).c_str());
  if (auto s3 = s.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
    s3->put_AreBrowserAcceleratorKeysEnabled(TRUE);
  if (auto s5 = s.as<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
    s5->put_IsPinchZoomEnabled(config_.zoom_hotkeys);
  if (auto s9 = s.as<ICoreWebView2Settings9>(IID_ICoreWebView2Settings9))
    s9->put_IsNonClientRegionSupportEnabled(TRUE);
  return {};
}

Result<void> Win32WebView::add_scripts() {
  // Registered one after the other, each before the first navigation; the runtime runs
  // them in this order at the start of every document, frames included.
  for (const auto& script : config_.scripts) {
    struct State {
      bool finished = false;
      HRESULT result = E_PENDING;
    };
    auto state = std::make_shared<State>();
    auto done = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        [state](HRESULT hr, LPCWSTR) {
          state->result = hr;
          state->finished = true;
          return S_OK;
        });
    HRESULT hr = view_->AddScriptToExecuteOnDocumentCreated(win::widen(script).c_str(), done.get());
    if (FAILED(hr)) return std::unexpected(web_view_error(hr));
    // Each registration is awaited before the next, so a failure stops the build before any later
    // script is added.
    if (auto waited = wait_for(state->finished); !waited) return std::unexpected(waited.error());
    if (FAILED(state->result)) return std::unexpected(web_view_error(state->result));
  }
  return {};
}

Result<void> Win32WebView::register_schemes() {
  // ICoreWebView2_22 lets the filter match every request source kind; without it the older filter
  // call is used.
  auto view22 = view_.as<ICoreWebView2_22>(IID_ICoreWebView2_22);
  for (const auto& [name, scheme_handler] : config_.schemes) {
    const std::wstring filter = win::widen(local_scheme_filter(name, config_.local_schemes_https));
    HRESULT hr = view22 ? view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                              filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                              COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                        : view_->AddWebResourceRequestedFilter(
                              filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(hr)) return std::unexpected(web_view_error(hr));
  }
  // One event handler serves every scheme, and on_resource_request() picks the scheme by URL. The
  // token is not kept.
  EventRegistrationToken token{};
  Weak weak = weak_from_this();
  HRESULT hr = view_->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            if (auto self = weak.lock()) self->on_resource_request(args);
            return S_OK;
          })
          .get(),
      &token);
  if (FAILED(hr)) return std::unexpected(web_view_error(hr));
  return {};
}

void Win32WebView::on_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return;
  LPWSTR raw_uri = nullptr;
  if (FAILED(request->get_Uri(&raw_uri))) return;
  const std::string uri = take_string(raw_uri);

  // "https://ipc.localhost/x" reaches the "ipc" handler as "ipc://localhost/x".
  std::vector<std::string> names;
  // Only names that have a handler take part, so a scheme entry without one is left to the
  // runtime.
  for (const auto& [name, h] : config_.schemes)
    if (h) names.push_back(name);
  auto local = local_request(uri, names, config_.local_schemes_https);
  if (!local) return;  // left to the runtime
  // at() always finds the name, because local_request() returned one of names, all taken from this
  // map.
  const SchemeHandler& scheme_handler = config_.schemes.at(local->scheme);
  SchemeRequest out;
  out.url = std::move(local->url);

  LPWSTR method = nullptr;
  // A method that cannot be read, or reads as empty, becomes "GET".
  out.method = SUCCEEDED(request->get_Method(&method)) ? take_string(method) : "GET";
  if (out.method.empty()) out.method = "GET";
  Com<ICoreWebView2HttpRequestHeaders> headers;
  Com<ICoreWebView2HttpHeadersCollectionIterator> it;
  if (SUCCEEDED(request->get_Headers(headers.put())) && headers &&
      SUCCEEDED(headers->GetIterator(it.put())) && it) {
    BOOL has = FALSE;
    // Headers are collected until the iterator reports none or fails; a header that cannot be read
    // is skipped.
    while (SUCCEEDED(it->get_HasCurrentHeader(&has)) && has) {
      LPWSTR name = nullptr, value = nullptr;
      if (SUCCEEDED(it->GetCurrentHeader(&name, &value)))
        out.headers.add(take_string(name), take_string(value));
      BOOL more = FALSE;
      if (FAILED(it->MoveNext(&more)) || !more) break;
    }
  }

  // Held until the handler answers, from whatever thread; completed on the UI thread.
  auto pending = std::make_shared<PendingRequest>();
  // Without a deferral no response is set and the event simply returns.
  if (FAILED(args->GetDeferral(pending->deferral.put())) || !pending->deferral) return;
  pending->args = Com<ICoreWebView2WebResourceRequestedEventArgs>::ref(args);
  Weak weak = weak_from_this();
  // respond may be called from any thread; it moves the work to the UI thread, and its captures
  // keep pending alive until then.
  SchemeResponder respond([weak, pending](SchemeResponse response) {
    on_ui([weak, pending, response = std::move(response)] {
      auto self = weak.lock();
      // When the view is gone or destroyed no response is set, but the deferral is still completed
      // so the request does not stay open.
      if (self && self->environment_ && !self->destroyed()) {
        const std::string lines = header_block(response.headers);
        // SHCreateMemStream copies the body, so response may go away afterwards; adopt() takes the
        // stream's one reference.
        Com<IStream> content = Com<IStream>::adopt(
            SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size())));
        Com<ICoreWebView2WebResourceResponse> answer;
        if (SUCCEEDED(self->environment_->CreateWebResourceResponse(
                content.get(), response.status, win::widen(reason_phrase(response.status)).c_str(),
                win::widen(lines).c_str(), answer.put())))
          pending->args->put_Response(answer.get());
      }
      pending->deferral->Complete();
    });
  });

  Com<IStream> body;
  request->get_Content(body.put());
  auto read = read_stream(body.get());
  // Any read failure, whether the size limit or a stream error, is answered with 413 and the error
  // text as a plain-text body, and the handler is never called.
  if (!read) {
    SchemeResponse refused{413, {}, {}};
    refused.headers.add("Content-Type", "text/plain");
    refused.body.assign(read.error().message.begin(), read.error().message.end());
    respond(std::move(refused));
    return;
  }
  out.body = std::move(*read);
  // An exception derived from std::exception becomes a 500 carrying what(); any other answer comes
  // from the handler through respond.
  try {
    scheme_handler(config_.label, std::move(out), respond);
  } catch (const std::exception& e) {
    SchemeResponse failure{500, {}, {}};
    failure.headers.add("Content-Type", "text/plain");
    const std::string text = e.what();
    failure.body.assign(text.begin(), text.end());
    respond(std::move(failure));
  }
}

Result<void> Win32WebView::connect_events() {
  Weak weak = weak_from_this();
  EventRegistrationToken token{};

  // The message route of the top-level document.
  HRESULT hr = view_->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            auto self = weak.lock();
            LPWSTR source = nullptr, text = nullptr;
            // Without a live view or a readable source, the message is dropped.
            if (!self || FAILED(args->get_Source(&source))) return S_OK;
            const std::string from = take_string(source);
            // Only text messages; anything else is no call.
            if (FAILED(args->TryGetWebMessageAsString(&text)) || !text) return S_OK;
            self->on_message(from, take_string(text));
            return S_OK;
          })
          .get(),
      &token);
  if (FAILED(hr)) return std::unexpected(web_view_error(hr));

  // Frames speak for themselves: each one's messages carry its own document's URL.
  if (auto view4 = view_.as<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    // Frames are watched only when the runtime offers ICoreWebView2_4, and this registration's
    // result does not affect the build.
    view4->add_FrameCreated(handler<ICoreWebView2FrameCreatedEventHandler>(
                                IID_ICoreWebView2FrameCreatedEventHandler,
                                [weak](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
                                  auto self = weak.lock();
                                  Com<ICoreWebView2Frame> frame;
                                  if (self && SUCCEEDED(args->get_Frame(frame.put())) && frame)
                                    self->watch_frame(frame);
                                  return S_OK;
                                })
                                .get(),
                            &token);
  }

  hr = view_->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            if (auto self = weak.lock()) self->on_new_window(args);
            return S_OK;
          })
          .get(),
      &token);
  // Only this registration and the message route can fail the build; the navigation and content
  // events below do not.
  if (FAILED(hr)) return std::unexpected(web_view_error(hr));

  // Failed top-level loads and the documents that arrive (the runtime reports frames
  // through other events).
  view_->add_NavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            auto self = weak.lock();
            UINT64 id = 0;
            LPWSTR uri = nullptr;
            if (self && SUCCEEDED(args->get_NavigationId(&id)) && SUCCEEDED(args->get_Uri(&uri))) {
              // A bounded record: at most a few navigations are ever in flight.
              if (self->navigations_.size() > 64) self->navigations_.clear();
              self->navigations_[id] = take_string(uri);
            }
            return S_OK;
          })
          .get(),
      &token);
  view_->add_NavigationCompleted(
      handler<ICoreWebView2NavigationCompletedEventHandler>(
          IID_ICoreWebView2NavigationCompletedEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            auto self = weak.lock();
            if (!self) return S_OK;
            UINT64 id = 0;
            args->get_NavigationId(&id);
            std::string uri;
            // The entry is erased whether or not the load failed; an id that was never recorded
            // leaves uri empty.
            if (auto it = self->navigations_.find(id); it != self->navigations_.end()) {
              uri = std::move(it->second);
              self->navigations_.erase(it);
            }
            BOOL ok = TRUE;
            COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
            // A success, or a result that cannot be read, reports nothing.
            if (FAILED(args->get_IsSuccess(&ok)) || ok) return S_OK;
            args->get_WebErrorStatus(&status);
            // Status 7, for example, gives "the page could not be loaded (web error status 7)",
            // with load_error() giving the kind and network_available() the state of the network.
            self->report_failure({load_error(status), uri,
                                  "the page could not be loaded (web error status " +
                                      std::to_string(static_cast<int>(status)) + ")",
                                  network_available()});
            return S_OK;
          })
          .get(),
      &token);
  view_->add_ContentLoading(
      handler<ICoreWebView2ContentLoadingEventHandler>(
          IID_ICoreWebView2ContentLoadingEventHandler,
          [weak](ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) {
            auto self = weak.lock();
            BOOL error_page = FALSE;
            // Error pages are not reported as committed loads; the URL reported is the sender's
            // current source.
            if (!self || !self->config_.on_load_committed) return S_OK;
            if (SUCCEEDED(args->get_IsErrorPage(&error_page)) && error_page) return S_OK;
            LPWSTR source = nullptr;
            if (FAILED(sender->get_Source(&source))) return S_OK;
            self->config_.on_load_committed(take_string(source));
            return S_OK;
          })
          .get(),
      &token);
  // The watch exists only when a callback is set; the destructor resets it before anything else.
  if (config_.on_network_changed) {
    network_watch_ = watch_network([weak](bool available) {
      auto self = weak.lock();
      if (self && !self->destroyed()) self->config_.on_network_changed(available);
    });
  }
  return {};
}

// Watches one frame and, through ICoreWebView2Frame7, each child frame as it appears, at any
// depth. frames_ holds a reference to every watched frame until its Destroyed event.
void Win32WebView::watch_frame(const Com<ICoreWebView2Frame>& frame) {
  Weak weak = weak_from_this();
  EventRegistrationToken token{};
  if (auto frame2 = frame.as<ICoreWebView2Frame2>(IID_ICoreWebView2Frame2)) {
    frame2->add_WebMessageReceived(
        handler<ICoreWebView2FrameWebMessageReceivedEventHandler>(
            IID_ICoreWebView2FrameWebMessageReceivedEventHandler,
            [weak](ICoreWebView2Frame*, ICoreWebView2WebMessageReceivedEventArgs* args) {
              auto self = weak.lock();
              LPWSTR source = nullptr, text = nullptr;
              if (!self || FAILED(args->get_Source(&source))) return S_OK;
              const std::string from = take_string(source);
              if (FAILED(args->TryGetWebMessageAsString(&text)) || !text) return S_OK;
              self->on_message(from, take_string(text));
              return S_OK;
            })
            .get(),
        &token);
  }
  // Frames inside this one.
  if (auto frame7 = frame.as<ICoreWebView2Frame7>(IID_ICoreWebView2Frame7)) {
    frame7->add_FrameCreated(
        handler<ICoreWebView2FrameChildFrameCreatedEventHandler>(
            IID_ICoreWebView2FrameChildFrameCreatedEventHandler,
            [weak](ICoreWebView2Frame*, ICoreWebView2FrameCreatedEventArgs* args) {
              auto self = weak.lock();
              Com<ICoreWebView2Frame> child;
              if (self && SUCCEEDED(args->get_Frame(child.put())) && child)
                self->watch_frame(child);
              return S_OK;
            })
            .get(),
        &token);
  }
  // The raw pointer serves only as an identity for the erase; frames_ holds the reference.
  ICoreWebView2Frame* key = frame.get();
  frame->add_Destroyed(handler<ICoreWebView2FrameDestroyedEventHandler>(
                           IID_ICoreWebView2FrameDestroyedEventHandler,
                           [weak, key](ICoreWebView2Frame*, IUnknown*) {
                             if (auto self = weak.lock())
                               std::erase_if(self->frames_,
                                             [key](const auto& f) { return f.get() == key; });
                             return S_OK;
                           })
                           .get(),
                       &token);
  frames_.push_back(frame);
}

void Win32WebView::on_message(const std::string& source, const std::string& text) {
  // Messages that arrive after the view is destroyed, or with no handler set, are dropped.
  if (!config_.on_message || destroyed()) return;
  try {
    config_.on_message(config_.label, source, text);
  } catch (...) {
    // A failing handler must not take the process down with it.
  }
}

void Win32WebView::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  LPWSTR raw = nullptr;
  // An unreadable URL leaves uri empty.
  std::string uri = SUCCEEDED(args->get_Uri(&raw)) ? take_string(raw) : std::string();
  NewWindowFeatures features;
  Com<ICoreWebView2WindowFeatures> wf;
  if (SUCCEEDED(args->get_WindowFeatures(wf.put())) && wf) {
    BOOL has = FALSE;
    UINT32 a = 0, b = 0;
    if (SUCCEEDED(wf->get_HasPosition(&has)) && has && SUCCEEDED(wf->get_Left(&a)) &&
        SUCCEEDED(wf->get_Top(&b))) {
      // Position and size are copied only when the request states them; otherwise the features
      // keep their defaults.
      features.x = static_cast<int>(a);
      features.y = static_cast<int>(b);
    }
    if (SUCCEEDED(wf->get_HasSize(&has)) && has && SUCCEEDED(wf->get_Width(&a)) &&
        SUCCEEDED(wf->get_Height(&b))) {
      features.width = static_cast<int>(a);
      features.height = static_cast<int>(b);
    }
  }
  // Taken with a deferral and decided on the UI thread after the runtime's event has
  // returned: the policy may hand the URL to the system, which waits.
  Com<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) {
    args->put_Handled(TRUE);  // undecidable: nothing opens
    return;
  }
  auto held = Com<ICoreWebView2NewWindowRequestedEventArgs>::ref(args);
  // ui_post() is used even on the UI thread, so the decision runs after this event handler has
  // returned.
  ui_post([weak = weak_from_this(), held, deferral, uri = std::move(uri), features] {
    auto self = weak.lock();
    bool allow = false;
    // A URL that does not parse is denied without asking anyone.
    if (auto url = Url::parse(uri); url && self && self->config_.new_window) {
      try {
        // A throwing policy counts as a denial.
        allow = self->config_.new_window(*url, features) == NewWindowDecision::Allow;
      } catch (...) {
        allow = false;
      }
    }
    // Allowed: left unhandled, so the runtime opens a pop-up window of its own.
    if (!allow) held->put_Handled(TRUE);
    deferral->Complete();
  });
}

bool Win32WebView::report_failure(const LoadFailure& failure) {
  // Returns the handler's answer; false when no handler is set, the view is destroyed, or the
  // handler throws.
  if (destroyed() || !config_.on_load_failed) return false;
  try {
    return config_.on_load_failed(failure);
  } catch (...) {
    return false;  // the runtime's own error page then
  }
}

void Win32WebView::evaluate_script(const std::string& script) {
  // The script runs without waiting: the completion handler ignores both the result and any error.
  view_->ExecuteScript(
      win::widen(script).c_str(),
      handler<ICoreWebView2ExecuteScriptCompletedHandler>(
          IID_ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; })
          .get());
}

Result<std::string> Win32WebView::url() const {
  LPWSTR source = nullptr;
  const HRESULT hr = view_->get_Source(&source);
  if (FAILED(hr)) return std::unexpected(web_view_error(hr));
  return take_string(source);
}

Result<void> Win32WebView::navigate(const std::string& url) {
  const HRESULT hr = view_->Navigate(win::widen(url).c_str());
  if (FAILED(hr)) return std::unexpected(web_view_error(hr));
  return {};
}

Result<PhysicalPosition> Win32WebView::position() const {
  RECT r{};
  const HRESULT hr = controller_->get_Bounds(&r);
  if (FAILED(hr)) return std::unexpected(web_view_error(hr));
  return PhysicalPosition{r.left, r.top};
}

Result<PhysicalSize> Win32WebView::size() const {
  RECT r{};
  const HRESULT hr = controller_->get_Bounds(&r);
  if (FAILED(hr)) return std::unexpected(web_view_error(hr));
  // Negative extents clamp to zero: left 10 and right 5 give width 0.
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0L, r.right - r.left)),
                      static_cast<std::uint32_t>(std::max(0L, r.bottom - r.top))};
}

Result<void> Win32WebView::set_devtools_open(bool open) {
  if (!config_.devtools) return fail("developer tools are disabled for this web view");
  // Only opening is supported, so any request to close fails with this message.
  if (!open) return fail("the developer tools window is closed by the user");
  const HRESULT hr = view_->OpenDevToolsWindow();
  if (FAILED(hr)) return std::unexpected(web_view_error(hr));
  return {};
}

}  // namespace mv::platform::win32
