#!/usr/bin/env bash
# Builds and runs every benchmark; results go to Benchmarks/results/ as JSON.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
mkdir -p "$root/Benchmarks/results"
for benchmark in "$root"/build/Benchmarks/*Benchmarks; do
    name=$(basename "$benchmark")
    # Benchmarks of a service run against a private instance of it.
    environment=()
    case $name in
        AudioBenchmarks) environment=("$root/scripts/test-env/with-pulseaudio.sh") ;;
        DesktopInputBenchmarks) environment=("$root/scripts/test-env/with-desktop.sh") ;;
        DictationEndToEndBenchmarks)
            environment=("$root/scripts/test-env/with-pulseaudio.sh" "$root/scripts/test-env/with-desktop.sh") ;;
    esac
    "${environment[@]}" "$benchmark" --benchmark_out="$root/Benchmarks/results/$name.json" --benchmark_out_format=json
done
