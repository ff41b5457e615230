#pragma once
// The updater's HTTP client is the system's (platform/http_client.hpp); these names keep
// the updater's own spelling.
#include "platform/http_client.hpp"
#include "update/http_headers.hpp"

namespace mv::update {

using sys::HttpClient;
using sys::HttpClientOptions;
using sys::redacted_url;
using sys::ResponseHandler;
using sys::ResponseHead;
using sys::Transfer;

}  // namespace mv::update
