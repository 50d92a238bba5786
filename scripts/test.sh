#!/usr/bin/env bash
# Sets up and builds everything, then runs the whole test suite. Each test that needs a display, a
# session bus, a keyring or an audio server starts its own (scripts/test-env/).
# With CORVANE_SANITIZER_TESTS=1 the core library's tests then run again from a second build with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitizers/; the Qt application and the desktop
# tests stay out of it). It is not yet on by default: its first whole run is still to be timed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cd "$root/build"
# A test that fails is run once more before the run counts as failed: the desktop, audio and helper
# tests run real processes on a shared machine. Its first failure stays in the output, to be mended.
ctest --output-on-failure --parallel "$(nproc)" --repeat until-pass:2 "$@"

[ "${CORVANE_SANITIZER_TESTS:-0}" = 1 ] || exit 0
sanitized="$root/build-sanitizers"
cmake -S "$root" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_SANITIZERS=ON -DCORVANE_CORE_TESTS_ONLY=ON >/dev/null
cmake --build "$sanitized" --parallel "$(nproc)"
# Leaks are not reported: the speech runtime and the desktop libraries keep allocations for the life of
# the process. The emulated-processor runs stay with the first build (the sanitizers' shadow memory does
# not fit under emulation).
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$sanitized"
ctest --output-on-failure --parallel "$(nproc)" --exclude-regex 'On(Nehalem|Haswell)$' "$@"
