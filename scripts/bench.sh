#!/usr/bin/env bash
# Builds and runs every benchmark; results go to Benchmarks/results/ as JSON, and a table of the
# figures that have goals is printed at the end. Each benchmark runs BENCH_REPETITIONS times (5 unless
# set) and reports the median: the machines are shared and noisy.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
mkdir -p "$root/Benchmarks/results"
repetitions=${BENCH_REPETITIONS:-5}
# A private desktop or audio server ends the program it runs after a limit, which for a test is below
# CTest's. A benchmark program's run grows with its repetitions: one repetition of the end-to-end
# dictations took 110 s here (load average 5 to 8), and the limit leaves twice 2 minutes for each.
export CORVANE_TEST_ENV_SECONDS=$((240 * repetitions + 60))
for benchmark in "$root"/build/Benchmarks/*Benchmarks; do
    name=$(basename "$benchmark")
    # Benchmarks of a service run against a private instance of it.
    environment=()
    case $name in
        AudioBenchmarks) environment=("$root/scripts/test-env/with-pulseaudio.sh") ;;
        DesktopInputBenchmarks) environment=("$root/scripts/test-env/with-desktop.sh") ;;
        WindowStallBenchmarks) environment=("$root/scripts/test-env/with-xvfb.sh") ;;
        DictationEndToEndBenchmarks | GUIThreadHoldBenchmarks)
            environment=("$root/scripts/test-env/with-pulseaudio.sh" "$root/scripts/test-env/with-desktop.sh") ;;
    esac
    # A program that crashes leaves its status beside its results, in place of an earlier run's, and
    # the others still run.
    rm -f "$root/Benchmarks/results/$name.json" "$root/Benchmarks/results/$name.failed"
    status=0
    "${environment[@]}" "$benchmark" --benchmark_out="$root/Benchmarks/results/$name.json" --benchmark_out_format=json \
        --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true || status=$?
    if [ "$status" -ne 0 ]; then
        echo "$name ended with status $status" >&2
        echo "$status" >"$root/Benchmarks/results/$name.failed"
    fi
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 "$root/scripts/bench-summary.py" "$root/Benchmarks/results"
