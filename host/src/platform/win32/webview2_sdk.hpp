#pragma once

// The Windows and WebView2 SDK headers, included in one place and one order.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <WebView2.h>
