#!/usr/bin/env bash
# Corvane started in a private home with the tiny speech model installed and onboarding done prepares
# the speech engine through corvane-engine at launch: its log shows the engine ready.
set -euo pipefail
app=$1 fixtures=$2 vad=$3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_STATE_HOME=$home/state XDG_CACHE_HOME=$home/cache
export QT_QPA_PLATFORM=offscreen
models=$home/data/Corvane/Models
mkdir -p "$models/sense-voice" "$home/config"
cp "$fixtures/sense-voice/model.int8.onnx" "$fixtures/sense-voice/tokens.txt" "$models/sense-voice/"
cp "$vad" "$models/silero_vad.onnx"
python3 - "$home/config/app.corvane.Corvane.json" <<'PY'
import base64, json, sys
settings = json.dumps({"hasOnboarded": True, "useSecondEngine": False}).encode()
json.dump({"corvane.settings.v1": {"@data": base64.b64encode(settings).decode()}}, open(sys.argv[1], "w"))
PY
log=$home/state/Corvane/corvane.log
"$app" >"$home/output.log" 2>&1 &
pid=$!
ready=0
for _ in $(seq 1 600); do
    if grep -q ' speech engine ready$' "$log" 2>/dev/null; then ready=1; break; fi
    sleep 0.1
done
kill -TERM "$pid"
wait "$pid" || true
if [ "$ready" -ne 1 ]; then echo "the engine did not become ready"; cat "$log" "$home/output.log" || true; exit 1; fi
echo "1 passed, 0 failed"
