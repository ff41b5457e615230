#pragma once
// Fetching a release package into memory and proving its signature.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "update/check.hpp"
#include "update/http_headers.hpp"
#include "update/package_bytes.hpp"

namespace mv::update {

struct DownloadOptions {
  std::optional<HeaderList> headers;  // replaces the check's headers for this download
  std::optional<std::uint64_t> timeout_ms;
};

struct DownloadStarted {
  std::optional<std::uint64_t> content_length;
};
struct DownloadProgress {
  std::size_t chunk_length = 0;
};
struct DownloadFinished {};
using DownloadEvent = std::variant<DownloadStarted, DownloadProgress, DownloadFinished>;

// Receives the notifications in order, on the downloading thread. Whatever it throws is
// ignored: a page that went away must not fail the download.
using DownloadReceiver = std::function<void(const DownloadEvent&)>;

struct DownloadedPackage {
  PackageBytes bytes;
};

// Downloads `update` (a copy with `options` applied) and verifies it.
Result<DownloadedPackage> download_update(const PendingUpdate& update,
                                          const DownloadOptions& options,
                                          const DownloadReceiver& receiver);

// The most memory one download's package buffer has held since the last reset: the
// updater's own account of what receiving a package cost, whatever the server announced.
std::size_t package_memory_peak();
void reset_package_memory_peak();

// The Content-Length rule: an optional "+" and decimal digits that fit in 64 bits;
// anything else (or no header) is unknown.
std::optional<std::uint64_t> parse_content_length(const std::string* value);

// "`Download request failed with status: 404 Not Found`"
std::string download_status_error(int status);

}  // namespace mv::update