#pragma once
// The test backend: what a test needs to build a shell on it and drive its windows and
// web views.
#include "platform/headless/backend.hpp"
#include "platform/headless/webview.hpp"
#include "platform/headless/window.hpp"
