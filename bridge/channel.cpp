/*
 * Turns command results into scripts run in the page. A body under its inline limit is written
 * into the script; a larger one is kept in the shared store under a data id, and the script
 * fetches it back through the fetch command. PageChannel numbers each message it sends and, when
 * destroyed, sends an end message carrying that count. channel_arg builds a channel from a call's
 * "__CHANNEL__:<id>" argument.
 */
#include "bridge/channel.hpp"

#include "app/args.hpp"
#include "bridge/core.hpp"
#include "bridge/scripts.hpp"

namespace mv::bridge {

// At most ten digits may follow the optional "+", so the value fits in 64 bits before the range
// check. "4294967296" parses to 2^32 and is refused, while "0000000001" gives 1.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::uint32_t PendingPayloadStore::put(ChannelBody body) {
  std::lock_guard lock(mutex_);
  // The counter wraps from 2^32 - 1 to 0, and the loop skips any id whose body has not been taken
  // yet.
  std::uint32_t id = next_++;
  while (entries_.contains(id)) id = next_++;
  entries_.emplace(id, std::move(body));
  return id;
}

void PendingPayloadStore::set_next_id_for_test(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  next_ = id;
}

std::optional<ChannelBody> PendingPayloadStore::take(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  // Each body can be taken only once; a second take of the same id gets nullopt.
  ChannelBody body = std::move(it->second);
  entries_.erase(it);
  return body;
}

std::size_t PendingPayloadStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::string fetch_script(std::uint32_t data_id, std::string_view then) {
  return "window.__KESTRIN_INTERNALS__.invoke('" + std::string(kFetchCommand) +
         "', null, { headers: { 'Kestrin-Channel-Id': '" + std::to_string(data_id) +
         "' } }).then((response) => " + std::string(then) + ").catch(console.error)";
}

namespace {

// The argument for an inline body, or nullopt when it must go through the store.
std::optional<std::string> inline_argument(const ChannelBody& body) {
  // Both limits are strict: JSON text of 8191 characters goes inline, while 8192 goes to the
  // store.
  if (const auto* json = std::get_if<JsonText>(&body)) {
    if (json->text.size() < kInlineJsonLimit) return json_argument(json->text);
    return std::nullopt;
  }
  const auto& bytes = std::get<platform::Bytes>(body);
  if (bytes.size() < kInlineBytesLimit) return bytes_argument(bytes);
  return std::nullopt;
}

}  // namespace

std::string direct_delivery_script(PendingPayloadStore& store, std::uint32_t id, ChannelBody body) {
  if (auto arg = inline_argument(body)) return run_callback(id, *arg);
  const auto data_id = store.put(std::move(body));
  return fetch_script(data_id, run_callback(id, "response"));
}

PageChannel::PageChannel(std::uint32_t id, std::weak_ptr<platform::WebView> webview,
                         std::shared_ptr<PendingPayloadStore> store)
    : id_(id), webview_(std::move(webview)), store_(std::move(store)) {}

// The end index equals the number of messages sent: after indices 0, 1 and 2, it carries 3.
PageChannel::~PageChannel() {
  const auto n = counter_.load();
  evaluate(run_callback(id_, "{ end: true, index: " + std::to_string(n) + " }"));
}

std::uint32_t PageChannel::send(ChannelBody body) {
  // fetch_add gives each caller its own index, even when several threads send at once.
  const std::uint32_t n = counter_.fetch_add(1);
  const std::string index = std::to_string(n);
  if (auto arg = inline_argument(body)) {
    evaluate(run_callback(id_, "{ message: " + *arg + ", index: " + index + " }"));
  } else {
    const auto data_id = store_->put(std::move(body));
    evaluate(
        fetch_script(data_id, run_callback(id_, "{ message: response, index: " + index + " }")));
  }
  return n;
}

void PageChannel::evaluate(std::string script) {
  // A web view that has gone away loses the message.
  if (auto wv = webview_.lock()) wv->evaluate_script(std::move(script));
}

Result<std::uint32_t> parse_channel_string(std::string_view text) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (!text.starts_with(prefix)) return fail("invalid channel string");
  // The id part goes through parse_u32, so "__CHANNEL__:" alone or "__CHANNEL__:-1" fails as an
  // invalid ID.
  auto id = parse_u32(text.substr(prefix.size()));
  if (!id) return fail("invalid channel ID");
  return *id;
}

Result<std::shared_ptr<PageChannel>> channel_arg(const app::Invocation& inv, std::string_view key) {
  auto text = app::args::required<std::string>(inv, key);
  if (!text) return std::unexpected(text.error());
  auto id = parse_channel_string(*text);
  // Each call builds a fresh channel that counts from 0. Its end message goes out when its last
  // shared owner releases it.
  if (!id) return std::unexpected(app::args::invalid(inv, key, id.error().message));
  auto store = payload_store(inv.app);
  if (!store) return std::unexpected(state_not_managed("store", inv.command));
  return std::make_shared<PageChannel>(*id, inv.webview, std::move(store));
}

}  // namespace mv::bridge
