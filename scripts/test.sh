#!/bin/sh
# Sets everything up, builds and runs every test, each once. A test that
# fails or runs into its time limit fails the run: no test is run again, so a
# hang of our own cannot pass unseen on a retry.
#
# SANE's test backend (Debian 12) can deadlock in its own reader thread when
# a run is cancelled part-way: its cancel never returns. The scanner session
# does not wait for a device that stops answering (it leaves it behind after
# a grace time), so that deadlock holds no test; the tests that meet it
# recognise it by that state, say so in their output, and are listed at the
# end of the run.
#
# Arguments go to ctest, e.g.: sh scripts/test.sh -R '^SaneSession\.'
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
sh scripts/build.sh
cd build
export QT_QPA_PLATFORM=offscreen

status=0
ctest --output-on-failure -j"$(nproc)" "$@" || status=1

# The output of every test of the run, passed ones included, is in CTest's log.
met=$(awk '/^[0-9]+\/[0-9]+ Test: /{name=$3} /^note: the SANE test backend did not come back/{print name}' \
    Testing/Temporary/LastTest.log 2>/dev/null | sort | uniq -c || true)
echo
if [ -n "$met" ]; then
    echo "Tests that met the SANE test backend's deadlock on cancel (recognised, the device left behind):"
    echo "$met"
else
    echo "No test met the SANE test backend's deadlock on cancel."
fi
if [ "$status" -ne 0 ]; then
    echo "Some tests FAILED or timed out: see above."
    exit 1
fi
echo "All tests passed."
