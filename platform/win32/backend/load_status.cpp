/*
 * Turns the runtime's navigation error statuses into portable LoadError kinds, and asks the
 * system's network list manager over COM whether the internet is reachable. network_available asks
 * once. watch_network attaches a NetworkSink through a connection point and returns the
 * Subscription as an opaque handle. When that handle is dropped, the callback is cleared and the
 * sink is detached.
 */
#include "platform/win32/backend/load_status.hpp"

// clang-format off
#include <ocidl.h>
#include <netlistmgr.h>
// clang-format on

#include <atomic>
#include <optional>

namespace mv::platform::win32 {

// Several statuses fold into one kind; for example, both CANNOT_CONNECT and SERVER_UNREACHABLE
// give ConnectionRefused.
LoadError load_error(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
      return LoadError::Cancelled;
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return LoadError::NameNotResolved;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
      return LoadError::ConnectionRefused;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
      return LoadError::ConnectionLost;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      return LoadError::TimedOut;
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
      return LoadError::Disconnected;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return LoadError::Insecure;
    default:
      // An invalid answer, a failed redirect, credentials asked for, or nothing known:
      // none of them is the network's absence.
      return LoadError::Other;
  }
}

namespace {

// When CoCreateInstance fails, the result stays empty, and callers test for that.
Com<INetworkListManager> network_list() {
  Com<INetworkListManager> list;
  CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                   reinterpret_cast<void**>(list.put()));
  return list;
}

// Only internet connectivity counts. A connection that reaches just the local network
// (NLM_CONNECTIVITY_IPV4_LOCALNETWORK alone) gives false.
bool connected(NLM_CONNECTIVITY c) {
  return (c & (NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_INTERNET)) != 0;
}

// Receives the system's connectivity reports (on the UI thread: the COM apartment of the
// thread that subscribed).
class NetworkSink final : public INetworkListManagerEvents {
 public:
  explicit NetworkSink(std::function<void(bool)> changed) : changed_(std::move(changed)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_INetworkListManagerEvents)) {
      *out = static_cast<INetworkListManagerEvents*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY c) override {
    const bool now = connected(c);
    // Repeats are dropped, and the first report always passes because last_ starts empty. For
    // example, reports true, true, false call changed(true) and then changed(false).
    if (last_ && *last_ == now) return S_OK;
    last_ = now;
    // Exceptions are swallowed so that none crosses back into the system's COM call.
    try {
      if (changed_) changed_(now);
    } catch (...) {
    }
    return S_OK;
  }
  void stop() { changed_ = nullptr; }

 private:
  std::function<void(bool)> changed_;
  std::optional<bool> last_;
  std::atomic<ULONG> refs_{1};
};

struct Subscription {
  Com<IConnectionPoint> point;
  Com<NetworkSink> sink;
  DWORD cookie = 0;
  ~Subscription() {
    // The callback is cleared before Unadvise, so a report arriving during teardown reaches
    // nothing. A zero cookie means Advise never succeeded.
    if (sink) sink->stop();
    if (point && cookie) point->Unadvise(cookie);
  }
};

}  // namespace

bool network_available() {
  auto list = network_list();
  NLM_CONNECTIVITY c = NLM_CONNECTIVITY_DISCONNECTED;
  // When the system cannot be asked, the answer is "available", so the shell does not treat an
  // unknown state as offline.
  if (!list || FAILED(list->GetConnectivity(&c))) return true;
  return connected(c);
}

std::shared_ptr<void> watch_network(std::function<void(bool available)> changed) {
  auto list = network_list();
  if (!list) return nullptr;
  auto container = list.as<IConnectionPointContainer>(IID_IConnectionPointContainer);
  if (!container) return nullptr;
  auto sub = std::make_shared<Subscription>();
  if (FAILED(container->FindConnectionPoint(IID_INetworkListManagerEvents, sub->point.put())))
    return nullptr;
  // The Subscription holds the sink; Advise gives the connection point a reference of its own.
  sub->sink = Com<NetworkSink>::adopt(new NetworkSink(std::move(changed)));
  if (FAILED(sub->point->Advise(sub->sink.get(), &sub->cookie))) {
    // Cleared so the Subscription's destructor does not Unadvise a subscription that never
    // existed.
    sub->cookie = 0;
    return nullptr;
  }
  // Converted to shared_ptr<void>; the control block still destroys it as a Subscription.
  return sub;
}

}  // namespace mv::platform::win32
