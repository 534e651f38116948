#!/bin/sh
# Sets everything up, builds and starts the main program (under Xvfb when no display is set).
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
sh scripts/build.sh
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
  exec xvfb-run -a build/bin/Kavo
fi
exec build/bin/Kavo
