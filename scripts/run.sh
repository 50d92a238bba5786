#!/usr/bin/env bash
# Sets up and builds the two programs and what they load at run time (the dictation sounds and the
# catalogue, which the application's target brings along), then starts Corvane. The tests and
# benchmarks are left to scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" Corvane corvane-engine
exec "$root/build/Sources/Tarvish/Corvane"
