#!/usr/bin/env bash
# Sets up and builds everything, then starts Corvane.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
exec "$root/build/Sources/Tarvish/Corvane"
