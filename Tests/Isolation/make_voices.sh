#!/usr/bin/env bash
# Writes espeak-ng recordings of two voices into a folder, as raw mono 32-bit float samples at 16 kHz:
#   voice-a.f32, voice-a2.f32  one voice, two different passages
#   voice-b.f32                another voice
set -euo pipefail
folder=$1
mkdir -p "$folder"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

to_raw() { sox "$1" -r 16000 -c 1 -b 32 -e floating-point -t raw "$2"; }

espeak-ng -v en+m3 -p 30 -w "$work/a.wav" \
    "Please write down the meeting notes and send them to the whole team before lunch tomorrow."
espeak-ng -v en+m3 -p 30 -w "$work/a2.wav" \
    "The weather was fine on the coast, so we walked along the beach until the sun went down."
espeak-ng -v en-us+f5 -p 99 -w "$work/b.wav" \
    "Could you pick up some bread and milk on your way home, and maybe a few apples as well."
to_raw "$work/a.wav" "$folder/voice-a.f32"
to_raw "$work/a2.wav" "$folder/voice-a2.f32"
to_raw "$work/b.wav" "$folder/voice-b.f32"
