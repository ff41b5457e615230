/*
 * Downloads a pending update's package into memory and checks its signature before handing the
 * bytes back. download_update builds the request headers, builds a client from the update's TLS,
 * proxy, trust-anchor and timeout settings, and streams the response through PackageResponse.
 * PackageResponse refuses a non-2xx head, feeds each chunk into a PackageBuffer and reports start
 * and progress events to the receiver, and download_update adds the finish event. Only after the
 * whole body has arrived does verify_update check the bytes, given the digest the buffer computed
 * while receiving when the signature is prehashed.
 */
#include "update/download.hpp"

#include <algorithm>
#include <new>

#include "update/http_client.hpp"
#include "update/minisign.hpp"
#include "update/package_buffer.hpp"
#include "update/status_text.hpp"

namespace mv::update {
namespace {

// Every event goes through here, so an empty receiver is skipped and anything a receiver throws is
// swallowed.
void notify(const DownloadReceiver& receiver, const DownloadEvent& event) {
  if (!receiver) return;
  try {
    receiver(event);
  } catch (...) {
    // A receiver that is gone or refuses a message never fails the download.
  }
}

class PackageResponse : public ResponseHandler {
 public:
  PackageResponse(PackageBuffer& buffer, const DownloadReceiver& receiver)
      : buffer_(buffer), receiver_(receiver) {}

  // Judged as soon as the headers end: the body of a refusal is never read. The announced
  // length is only reported; the buffer grows with the bytes that arrive.
  bool on_head(const ResponseHead& head) override {
    status = head.status;
    // Returning false stops the transfer before any body byte is read; download_update later turns
    // the stored status into the error text.
    if (status < 200 || status > 299) return false;
    content_length_ = parse_content_length(head.header("Content-Length"));
    return true;
  }

  bool on_chunk(std::span<const std::uint8_t> chunk) override {
    if (!started_) {
      started_ = true;
      // The started event fires with the first chunk rather than in on_head, carrying the length
      // parsed there.
      notify(receiver_, DownloadStarted{content_length_});
    }
    // Progress is reported before the buffer takes the chunk, so the last progress event may cover
    // bytes the buffer then refused.
    notify(receiver_, DownloadProgress{chunk.size()});
    auto appended = buffer_.append(chunk);
    if (!appended) {
      failure = appended.error();
      return false;
    }
    return true;
  }

  int status = 0;
  std::optional<Error> failure;  // the buffer could not take the body

 private:
  PackageBuffer& buffer_;
  const DownloadReceiver& receiver_;
  std::optional<std::uint64_t> content_length_;
  bool started_ = false;
};

}  // namespace

std::optional<std::uint64_t> parse_content_length(const std::string* value) {
  if (!value) return std::nullopt;
  std::string_view text = *value;
  const bool printable = std::all_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7e);
  });
  if (!printable) return std::nullopt;
  // Example: "+512" gives 512, "" and "+" give nullopt, and "18446744073709551616" fails the
  // overflow test on its last digit.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying: n * 10 + digit fits in 64 bits exactly when n is at most
    // (UINT64_MAX - digit) / 10.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::string download_status_error(int status) {
  return "`Download request failed with status: " + std::to_string(status) + " " +
         std::string(reason_phrase(status)) + "`";
}

Result<DownloadedPackage> download_update(const PendingUpdate& update,
                                          const DownloadOptions& options,
                                          const DownloadReceiver& receiver) {
  // 1. Headers.
  HeaderList headers = update.headers;
  if (options.headers) {
    auto merged = merge_headers_appending(*options.headers);
    if (!merged) return std::unexpected(merged.error());
    // The download's own headers replace the check's list wholesale; they are only validated,
    // never merged with it.
    headers = std::move(*merged);
  }
  headers = with_default_headers(std::move(headers), "application/octet-stream");

  // 2. Client.
  std::optional<std::chrono::milliseconds> timeout = update.timeout;
  if (options.timeout_ms) {
    // Clamped so the signed cast cannot wrap: a timeout of UINT64_MAX milliseconds becomes
    // INT64_MAX.
    timeout = std::chrono::milliseconds(
        static_cast<std::int64_t>(std::min<std::uint64_t>(*options.timeout_ms, INT64_MAX)));
  }
  HttpClient client({
      .accept_invalid_certs = update.settings.dangerous_accept_invalid_certs,
      .accept_invalid_hostnames = update.settings.dangerous_accept_invalid_hostnames,
      .timeout = timeout,
      .proxy = update.proxy,
      .ca_file = update.ca_file,
  });

  // Hash while receiving only when the signature will need the digest.
  auto signature = parse_signature(update.signature);
  std::optional<DownloadedPackage> package;
  std::optional<Blake2b512> digest;
  try {
    PackageBuffer buffer(signature && signature->prehashed());
    PackageResponse response(buffer, receiver);

    // 3.–6. Send, check the status, stream the body.
    auto sent = client.get(update.download_url, headers, response);
    // The buffer's own error takes precedence over whatever the client reports for the transfer it
    // stopped.
    if (response.failure) return std::unexpected(*response.failure);
    if (!sent) return std::unexpected(sent.error());
    // A stopped transfer without a buffer failure means on_head refused the status.
    if (*sent == Transfer::stopped) return fail(download_status_error(response.status));

    // 7.
    notify(receiver, DownloadFinished{});
    // verify_update receives a digest pointer only when finish() produced a digest.
    digest = buffer.finish();
    package = DownloadedPackage{buffer.take()};
  } catch (const std::bad_alloc&) {
    // Running out of memory while sending or buffering ends the download with this text instead of
    // an exception.
    return fail("the package does not fit in memory");
  }

  // 8.
  auto verified =
      verify_update(package->bytes, update.signature, update.settings.pubkey, update.version,
                    update.settings.require_signed_version, digest ? &*digest : nullptr);
  if (!verified) return std::unexpected(verified.error());
  return std::move(*package);
}

}  // namespace mv::update
