#!/usr/bin/env bash
# Sets up and builds everything, then runs the whole test suite. Each test that needs a display, a
# session bus, a keyring or an audio server starts its own (scripts/test-env/).
# Then the core library's tests run again from a second build with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-sanitizers/): every test program but the desktop ones, which drive
# the Qt application, and the emulated-processor runs; of the application's own tests, only those that
# quit it with background work in flight. A report from any process a test starts, the engine helper
# included, fails the run. CORVANE_SANITIZER_TESTS=0 skips this second stage.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cd "$root/build"
# A test that fails is run once more before the run counts as failed: the desktop, audio and helper
# tests run real processes on a shared machine. Its first failure stays in the output, to be mended.
ctest --output-on-failure --parallel "$(nproc)" --repeat until-pass:2 "$@"

[ "${CORVANE_SANITIZER_TESTS:-1}" = 0 ] && exit 0
sanitized="$root/build-sanitizers"
cmake -S "$root" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_SANITIZERS=ON -DCORVANE_CORE_TESTS_ONLY=ON >/dev/null
cmake --build "$sanitized" --parallel "$(nproc)"
# Leaks are not reported: the speech runtime and the desktop libraries keep allocations for the life of
# the process. The reports go to files, so that those of helper processes, whose error output a test
# may not show, are seen too. The emulated-processor runs stay with the first build (the sanitizers'
# shadow memory does not fit under emulation).
reports="$sanitized/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
# A failing test runs once more here too; a report it made stays in the folder and fails the run.
cd "$sanitized"
status=0
ctest --output-on-failure --parallel "$(nproc)" --repeat until-pass:2 --exclude-regex 'On(Nehalem|Haswell)$' "$@" ||
    status=$?
if [ -n "$(ls -A "$reports")" ]; then
    echo "test: the sanitizers reported faults:" >&2
    cat "$reports"/* >&2
    exit 1
fi
exit "$status"
