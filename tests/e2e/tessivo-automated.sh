#!/bin/sh
# tessivo with its automation switch on, for WebKitWebDriver to start as the browser
# ("webkitgtk:browserOptions": {"binary": this file}). The program is
# $TESSIVO_BUILD/tessivo, by default the build folder of this tree. The benchmarks set
# TESSIVO_AUTOMATION=as-shipped: the program then draws as it does for its users, which
# leaves WebKitWebDriver unable to take screenshots.
TESSIVO_AUTOMATION=${TESSIVO_AUTOMATION:-true}
export TESSIVO_AUTOMATION
exec "${TESSIVO_BUILD:-$(dirname "$0")/../../build}/tessivo" "$@"
