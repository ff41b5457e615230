// Compatibility shim for the web view SDK under mingw-w64 (no copy of any declaration).
//
// The SDK's WebView2.h includes "EventToken.h", spelt as the Windows SDK spells it;
// mingw-w64 ships the same header as <eventtoken.h>, and a case-sensitive file system
// does not find one under the other's name. This folder is searched before the SDK's,
// and this header only forwards. Remove it once mingw-w64 ships the other spelling.
#pragma once
#include <eventtoken.h>
