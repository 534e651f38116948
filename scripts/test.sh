#!/bin/sh
# Sets everything up, builds and runs every test. Every test runs once: one
# that fails or runs into its time limit fails the run (a hang of our own must
# not pass unseen). The one exception is named below, and each of its retries
# is listed at the end of the run.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
sh scripts/build.sh
cd build
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

# The tests that stop a run of the SANE test backend part-way (a stop asked by
# the page handler, an injected error): Debian 12's backend can deadlock in
# its own reader thread on that cancel, which no code of ours can prevent.
# Only these are run again, and only after a timeout, twice at most.
sane_cancel='^Sane(Session|Runs)\.[A-Za-z]*(Stop|Error)'

status=0
ctest --output-on-failure -j"$jobs" -E "$sane_cancel" || status=1

log=Testing/Temporary/sane-cancel-tests.log
mkdir -p Testing/Temporary
ctest --output-on-failure -j"$jobs" -R "$sane_cancel" --repeat after-timeout:3 >"$log" 2>&1 || status=1
cat "$log"

# CTest's summary counts a test that passed on a retry as passed: say so.
timeouts=$(grep -E '\*\*\*Timeout' "$log" | sed -E 's/^.*Test +#[0-9]+: ([^ ]+).*$/\1/' | sort | uniq -c || true)
echo
if [ -n "$timeouts" ]; then
    echo "Timed out and run again (the SANE test backend's deadlock on cancel), times:"
    echo "$timeouts"
else
    echo "No test was run again."
fi
if [ "$status" -ne 0 ]; then
    echo "Some tests FAILED: see above."
    exit 1
fi
echo "All tests passed."
