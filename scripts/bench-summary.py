#!/usr/bin/python3
"""Prints the benchmark figures that have goals, from the JSON results of scripts/bench.sh (medians
of its repetitions)."""
import json
import os
import sys

results = sys.argv[1]


def runs(benchmark):
    path = os.path.join(results, benchmark + ".json")
    if not os.path.exists(path):
        return {}
    with open(path) as file:
        document = json.load(file)
    medians = {}
    for run in document["benchmarks"]:
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
            continue
        medians[run["run_name"]] = run
    return medians


def milliseconds(run):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run["time_unit"]]
    return run["real_time"] * scale


def figure(benchmark, name, value=milliseconds):
    run = runs(benchmark).get(name)
    return None if run is None else value(run)


def difference(benchmark, first, second):
    a, b = figure(benchmark, first), figure(benchmark, second)
    return None if a is None or b is None else a - b


def per_audio_second(run):
    return run["secondsPerAudioSecond"]


engine_threads = max(2, min(8, os.cpu_count() - 2))
rows = [
    ("helper overhead, 60 s recording (ms)",
     difference("EngineHelperBenchmarks", "helperTranscribe/seconds:60/real_time", "inProcessTranscribe/seconds:60/real_time"),
     "< 10"),
    ("helper overhead, 10 s recording (ms)",
     difference("EngineHelperBenchmarks", "helperTranscribe/seconds:10/real_time", "inProcessTranscribe/seconds:10/real_time"),
     "< 3"),
    ("recognition in process, 10 s (ms)",
     figure("EngineHelperBenchmarks", "inProcessTranscribe/seconds:10/real_time"), ""),
    ("speech segmentation, 60 s (ms)",
     figure("SpeechBenchmarks", "speechSegmentation/seconds:60/real_time"), "< 100"),
    ("extraction, AVX2, 2 threads (s per audio s)",
     figure("ExtractionNetworkBenchmarks", "ExtractFourSeconds/avx2/threads:2/iterations:2/real_time", per_audio_second),
     "<= 0.5"),
    (f"extraction, best set, engine's {engine_threads} threads (s per audio s)",
     next((value for value in (figure("ExtractionNetworkBenchmarks",
                                       f"ExtractFourSeconds/{instructions}/threads:{engine_threads}/iterations:2/real_time",
                                       per_audio_second) for instructions in ("avx512", "avx2", "baseline"))
           if value is not None), None),
     ""),
    ("focused element below 10,000 paragraphs (ms)",
     figure("DesktopInputBenchmarks", "FocusedElementLookupInALargeDocument/iterations:20/real_time"), "a few"),
    ("context read below 10,000 paragraphs (ms)",
     figure("DesktopInputBenchmarks", "ContextReadInALargeDocument/iterations:20/real_time"), ""),
    ("history search, no match, 100,000 entries (ms)",
     figure("HistoryBenchmarks", "historySearchNoMatch/real_time"), "< 2"),
    ("history search, every entry matches (ms)",
     figure("HistoryBenchmarks", "historySearchEveryEntry/real_time"), ""),
    ("longest stall, main window over 1,000 recordings (ms)",
     figure("WindowStallBenchmarks", "MainWindowOpensOverALongHistory/iterations:3/manual_time"), "< 16"),
    ("longest stall, dictionary page over 3,000 terms (ms)",
     figure("WindowStallBenchmarks", "DictionaryPageOpensOverALargeDictionary/iterations:3/manual_time"), "< 16"),
    ("history import, 100,000 entries (ms)",
     figure("HistoryBenchmarks", "historyImport100kEntries/iterations:3/real_time"), ""),
]

width = max(len(label) for label, _, _ in rows)
print(f"{'figure':<{width}}  {'median':>10}  goal")
for label, value, goal in rows:
    shown = "-" if value is None else f"{value:.3f}" if value < 10 else f"{value:.1f}"
    print(f"{label:<{width}}  {shown:>10}  {goal}")
