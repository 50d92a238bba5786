# Sourced by the desktop tests of the real Corvane: a private home whose settings say onboarding is
# done, its own runtime folder, the log's path, and the helpers the tests wait and count failures with.
# The caller sets `pids` (processes to end) before, and kills them in its own cleanup.
home=$(mktemp -d)
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_STATE_HOME=$home/state XDG_CACHE_HOME=$home/cache
# A runtime folder of its own, or another Corvane on the machine would count as the running instance.
mkdir -m 0700 "$home/runtime"
export XDG_RUNTIME_DIR=$home/runtime
mkdir -p "$home/config"
python3 - "$home/config/app.corvane.Corvane.json" <<'PY'
import base64, json, sys
settings = json.dumps({"hasOnboarded": True, "useSecondEngine": False, "playSounds": False}).encode()
json.dump({"corvane.settings.v1": {"@data": base64.b64encode(settings).decode()}}, open(sys.argv[1], "w"))
PY
log=$home/state/Corvane/corvane.log
failures=0
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }
# Waits up to $1 tenths of a second for the command that follows to succeed.
within() {
    local tenths=$1; shift
    for _ in $(seq 1 "$tenths"); do "$@" && return 0; sleep 0.1; done
    return 1
}
logged() { grep -qF -- "$1" "$log" 2>/dev/null; }
# Puts the tiny speech model ($1, the speech fixtures) and the voice-activity model ($2) where Corvane
# looks for them.
place_speech_models() {
    local models=$home/data/Corvane/Models
    mkdir -p "$models/sense-voice"
    cp "$1/sense-voice/model.int8.onnx" "$1/sense-voice/tokens.txt" "$models/sense-voice/"
    cp "$2" "$models/silero_vad.onnx"
}
