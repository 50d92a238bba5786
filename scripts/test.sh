#!/usr/bin/env bash
# Sets up and builds everything, then runs the whole test suite. Each test that needs a display, a
# session bus, a keyring or an audio server starts its own (scripts/test-env/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cd "$root/build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
