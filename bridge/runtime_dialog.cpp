/*
 * Builds the missing-runtime dialog text, inserting the download address twice, as the link target
 * and as its visible text, between fixed paragraphs.
 */
#include "bridge/runtime_dialog.hpp"

namespace mv::bridge::missing_runtime {

std::string body(std::string_view download_url) {
  const std::string url(download_url);
  return "Could not find the WebView2 Runtime.\n"
         "\n"
         "Make sure it is installed or download it from <a href=\"" +
         url + "\">" + url +
         "</a>\n"
         "\n"
         "You may have it installed on another user account, but it is not available for this "
         "one.\n";
}

}  // namespace mv::bridge::missing_runtime
