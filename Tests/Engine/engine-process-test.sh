#!/usr/bin/env bash
# The helper is started by the application with pipes and no arguments; with no input at all it exits
# at once with status 0, and it never loads the libraries of the desktop.
set -euo pipefail
engine=$1
status=0
timeout 10 "$engine" </dev/null >/dev/null 2>&1 || status=$?
[ "$status" -eq 0 ] || { echo "corvane-engine exited with $status"; exit 1; }
needed=$(readelf -d "$engine" | grep NEEDED || true)
if grep -Eiq 'libQt|libX11|libXi|libXtst|libsecret|libgtk|libatspi|libpulse|libavahi|libtesseract' <<<"$needed"; then
    echo "corvane-engine links libraries of the desktop:"; echo "$needed"; exit 1
fi
echo "1 passed, 0 failed"
