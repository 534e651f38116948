#!/bin/sh
# Sets everything up, builds and runs every test.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
sh scripts/build.sh
# A test that runs into its time limit is run again (up to twice more): the SANE
# test backend can deadlock inside its own reader thread when a scan is
# cancelled mid-page, which no code of ours can prevent.
cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --repeat after-timeout:3
