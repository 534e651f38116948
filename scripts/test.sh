#!/bin/sh
# Sets everything up, builds and runs every test. A test that fails or runs
# into its time limit fails the run: a hang of our own is never run again.
#
# SANE's test backend (Debian 12) deadlocks now and then in its own reader
# thread (it cancels that thread while the thread may hold a lock of the C
# library's memory arenas). In a cancel of ours, the scanner session leaves
# such a device behind, as any device that stops answering, and the test goes
# on: such tests are listed at the end. In a read, nothing of ours can end the
# run; the tests' watch recognises it by its stack (a thread waiting inside
# the backend's sanei_thread_waitpid, support/sane_deadlock_watch.h), says
# so and ends the test with code 75. Only such a test is run again, twice at
# most, and listed.
#
# Arguments go to ctest, e.g.: sh scripts/test.sh -R '^SaneSession\.'
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
sh scripts/build.sh
cd build
export QT_QPA_PLATFORM=offscreen
log=Testing/Temporary/LastTest.log
mark='SANE TEST BACKEND DEADLOCK RECOGNISED'

# The tests of the last ctest run whose output carries a line beginning with $1.
tests_saying() {
    awk -v text="$1" '/^[0-9]+\/[0-9]+ Test: /{name=$3} index($0, text) == 1 {print name}' "$log" 2>/dev/null | sort -u
}
# The tests the last ctest run failed.
failed_tests() {
    sed 's/^[0-9]*://' Testing/Temporary/LastTestsFailed.log 2>/dev/null | sort -u
}
# A test name as a whole-name ctest pattern.
pattern() {
    printf '^%s$' "$(printf '%s' "$1" | sed 's/[][\.*^$+?(){}|/]/\\&/g')"
}

status=0
ctest --output-on-failure -j"$(nproc)" "$@" || status=1
left_behind=$(tests_saying 'note: the SANE test backend did not come back')
run_again=""
if [ "$status" -ne 0 ]; then
    status=0
    recognised=$(tests_saying "$mark")
    for t in $(failed_tests); do
        if printf '%s\n' "$recognised" | grep -qxF "$t"; then
            run_again="$run_again $t"
        else
            status=1  # a failure or a hang of ours
        fi
    done
fi

retried=""
for t in $run_again; do
    tries=0
    while :; do
        tries=$((tries + 1))
        retried="$retried $t"
        if ctest --output-on-failure -R "$(pattern "$t")"; then
            break
        fi
        if [ "$tries" -ge 2 ] || [ -z "$(tests_saying "$mark")" ]; then
            status=1
            break
        fi
    done
done

echo
if [ -n "$left_behind" ]; then
    echo "Tests that met the SANE test backend's deadlock in a cancel (device left behind, test went on):"
    printf '  %s\n' $left_behind
fi
if [ -n "$retried" ]; then
    echo "Tests held by the SANE test backend's deadlock in a read (recognised by its stack), run again:"
    printf '%s\n' $retried | sort | uniq -c
fi
if [ -z "$left_behind" ] && [ -z "$retried" ]; then
    echo "No test met the SANE test backend's deadlock."
fi
if [ "$status" -ne 0 ]; then
    echo "Some tests FAILED or timed out: see above."
    exit 1
fi
echo "All tests passed."
