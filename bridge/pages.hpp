#pragma once
// The shell's own pages from bridge/pages/, embedded at build time (embed_js.cmake).
// Templates with "{{NAME}}" placeholders that the serving code fills in.
#include <string_view>

namespace mv::bridge::pages {

extern const std::string_view offline;

}  // namespace mv::bridge::pages
