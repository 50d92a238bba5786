#!/usr/bin/env bash
# Corvane never runs models, so it must not load the speech runtime; only corvane-engine does.
set -euo pipefail
needed=$(readelf -d "$1" | grep NEEDED || true)
if grep -Eiq 'libsherpa|libonnxruntime' <<<"$needed"; then
    echo "Corvane loads the speech runtime:"; echo "$needed"; exit 1
fi
echo "1 passed, 0 failed"
