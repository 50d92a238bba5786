#!/usr/bin/env bash
# Writes the espeak-ng recordings of the speech tests and benchmarks into a folder, as raw mono 32-bit
# float samples at 16 kHz (the engine's audio format):
#   hello.f32       one word
#   speech-10s.f32  read speech, exactly 10 seconds
#   speech-60s.f32  read speech, exactly 60 seconds
set -euo pipefail
folder=$1
mkdir -p "$folder"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

to_raw() { sox "$1" -r 16000 -c 1 -b 32 -e floating-point -t raw "$2" "${@:3}"; }

espeak-ng -v en -w "$work/hello.wav" "hello"
to_raw "$work/hello.wav" "$folder/hello.f32"

espeak-ng -v en -w "$work/passage.wav" \
    "Dictation turns speech into text on your own machine. Hold the key, say what you mean, and let go.
     The words appear wherever the cursor waits, in a letter, a note or a message to a friend."
to_raw "$work/passage.wav" "$folder/speech-10s.f32" repeat 2 trim 0 10
to_raw "$work/passage.wav" "$folder/speech-60s.f32" repeat 9 trim 0 60
