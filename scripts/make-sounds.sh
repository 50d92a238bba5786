#!/usr/bin/env bash
# Synthesises the nine dictation sounds, "<theme>-<kind>.wav" (16-bit mono, 48 kHz, peaks at -6 dBFS),
# into a folder: a rising, a falling and a doubled figure for the start, stop and cancel sound of each.
#   droplet: a sine whose pitch glides, like a drop of water
#   marimba: a struck bar, a fundamental with a quiet fourth partial and a quick decay
#   glass:   a bell-like tone of inharmonic partials with a longer ring
#   make-sounds.sh <folder>
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 <folder>" >&2; exit 2; }
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The parts stay in floating point, so that nothing clips before the final level is set.
part=(-r 48000 -e floating-point -b 32 -c 1)
times() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a * b }'; }

# drop <part> <seconds> <from Hz> <to Hz>
drop() { sox -n "${part[@]}" "$work/$1.wav" synth "$2" sine "$3-$4" fade q 0.004 "$2" "$(times "$2" 0.7)"; }
# bar <part> <Hz>
bar() {
    sox -n "${part[@]}" "$work/$1.wav" synth 0.11 sine "$2" sine "$(times "$2" 3.93)" \
        remix 1v0.85,2v0.15 fade l 0.002 0.11 0.1
}
# bell <part> <Hz> <seconds>
bell() {
    sox -n "${part[@]}" "$work/$1.wav" synth "$3" sine "$2" sine "$(times "$2" 2.76)" sine "$(times "$2" 5.4)" \
        remix 1v0.7,2v0.2,3v0.1 fade l 0.001 "$3" "$(times "$3" 0.97)"
}
# sound <name> <parts...>: the parts one after the other
sound() {
    local name=$1 parts=()
    shift
    for piece in "$@"; do parts+=("$work/$piece.wav"); done
    sox "${parts[@]}" -r 48000 -b 16 -c 1 "$work/$name.wav" norm -6
    mv "$work/$name.wav" "$out/$name.wav"
}

drop rise 0.14 500 1200
drop fall 0.14 1200 500
drop short-fall 0.08 700 380
sound droplet-start rise
sound droplet-stop fall
sound droplet-cancel short-fall short-fall

bar c6 1046.5
bar g6 1568
bar e5 659.3
sound marimba-start c6 g6
sound marimba-stop g6 c6
sound marimba-cancel e5 e5

bell e6 1318.5 0.28
bell b5 987.8 0.28
bell tap 1174.7 0.09
sound glass-start e6
sound glass-stop b5
sound glass-cancel tap tap
