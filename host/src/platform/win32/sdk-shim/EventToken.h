// WebView2.h includes "EventToken.h"; mingw-w64 spells the header in lower case, which
// matters on a case-sensitive file system.
#pragma once
#include <eventtoken.h>
