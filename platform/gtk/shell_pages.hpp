#pragma once
// The shell's own pages, as the web-process extension needs to know them: which engine
// pages belong to the shell's web views, and the scripts each gets at the start of every
// document in every frame. Pages not listed (pop-ups) get no scripts and no message route.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mv::platform::gtk {

// UI thread. Call before the page loads anything.
void register_shell_page(WebKitWebContext* context, std::uint64_t page_id,
                         std::vector<std::string> scripts);
void unregister_shell_page(WebKitWebContext* context, std::uint64_t page_id);

// The registry as initialisation data for a web process that is about to start.
GVariant* shell_pages_variant(WebKitWebContext* context);

}  // namespace mv::platform::gtk