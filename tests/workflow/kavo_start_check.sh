#!/bin/sh
# Starts the main program the way scripts/run.sh does without a display
# (xvfb-run -a <program folder>/Kavo) and checks that its batch list window
# appears, found by its title. The program is copied into a temporary program
# folder first, so the check writes no data.ini, database or log into the build.
# Usage: kavo_start_check.sh <path of the built Kavo>
set -eu
kavo="$1"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$kavo" "$folder/Kavo"
unset QT_QPA_PLATFORM
export KAVO_CHECK_FOLDER="$folder"
check() {
timeout 45 xvfb-run -a sh -c '
  "$KAVO_CHECK_FOLDER/Kavo" >"$KAVO_CHECK_FOLDER/out.txt" 2>&1 &
  pid=$!
  found=""
  for i in $(seq 1 100); do
    # The window titled as the batch list, after its search made the database.
    if xwininfo -root -tree | grep -q "\"Kavo档案数字化加工系统\[" && [ -f "$KAVO_CHECK_FOLDER/Kavo.dll" ]; then
      found=yes; break
    fi
    sleep 0.2
  done
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  if [ -z "$found" ]; then
    echo "no window titled Kavo档案数字化加工系统[...] appeared"; cat "$KAVO_CHECK_FOLDER/out.txt"; exit 1
  fi
  echo "batch list window shown"
'
}
# xvfb-run -a can race another X server starting at the same moment (and hang
# waiting for it): give each try a limit and try again.
check || { sleep 1; check; } || { sleep 2; check; }
