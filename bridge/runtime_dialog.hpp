#pragma once
// What the user is told when the web view runtime is missing (Windows). Portable texts,
// shown by the Windows backend's task dialog.
#include <string>
#include <string_view>

namespace mv::bridge::missing_runtime {

inline constexpr std::string_view kError =
    "Could not find the webview runtime, make sure it is installed";
inline constexpr std::string_view kTitle = "Error";
inline constexpr std::string_view kDownloadUrl =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

// The dialog body with the download link as a hyperlink ("<a href=...>...</a>").
std::string body(std::string_view download_url = kDownloadUrl);

}  // namespace mv::bridge::missing_runtime