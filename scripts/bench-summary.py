#!/usr/bin/python3
"""Prints the benchmark figures that have goals, from the JSON results of scripts/bench.sh (medians
of its repetitions), and names each benchmark program that crashed: its figures are missing."""
import json
import os
import sys

results = sys.argv[1]


def document(benchmark):
    """The program's results; None when there are none or they were cut short where it died."""
    try:
        with open(os.path.join(results, benchmark + ".json")) as file:
            return json.load(file)
    except (OSError, ValueError):
        return None


def crashed():
    """The programs that ended with an error status (bench.sh leaves it beside their results) or left
    results cut short."""
    names = set()
    for entry in os.listdir(results):
        name, extension = os.path.splitext(entry)
        if extension == ".failed" or (extension == ".json" and document(name) is None):
            names.add(name)
    return sorted(names)


def runs(benchmark):
    results_of = document(benchmark)
    if results_of is None:
        return {}
    medians = {}
    for run in results_of["benchmarks"]:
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


def ratio(benchmark, first, second):
    a, b = figure(benchmark, first), figure(benchmark, second)
    return None if a is None or b is None or b == 0 else a / b


def counter(name):
    return lambda run: run.get(name)


per_audio_second = counter("secondsPerAudioSecond")


def long_recordings():
    """The time and both processes' peak memory of the hour's and the recorder's longest recording."""
    for seconds, name in ((3600, "60-minute"), (7200, "7,200 s")):
        run = f"longRecording/seconds:{seconds}/iterations:1/real_time"
        yield (f"recognition of a {name} recording through the helper (s)",
               figure("EngineHelperBenchmarks", run, lambda found: milliseconds(found) / 1000), "")
        for side, key in (("Corvane's side", "clientPeak_MB"), ("the helper", "helperPeak_MB")):
            yield (f"peak memory of {side}, {name} recording (MiB)", figure("EngineHelperBenchmarks", run, counter(key)), "")


engine_threads = max(2, min(8, os.cpu_count() - 2))
rows = [
    ("helper overhead outside the recognizer, 60 s recording (ms)",
     figure("EngineHelperBenchmarks", "helperTranscribe/seconds:60/real_time", counter("outsideRecognizer_ms")), "< 10"),
    ("helper overhead outside the recognizer, 10 s recording (ms)",
     figure("EngineHelperBenchmarks", "helperTranscribe/seconds:10/real_time", counter("outsideRecognizer_ms")), "< 3"),
    *long_recordings(),
    ("engine readiness behind the load (ms)",
     figure("EngineHelperBenchmarks", "readinessBehindTheLoad/iterations:10/manual_time"), "< 50"),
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
    ("key release to text in the field, median (ms)",
     figure("DictationEndToEndBenchmarks", "KeyReleaseToTextInField/iterations:10/manual_time", counter("median_ms")),
     ""),
    ("key release to text in the field, 90th percentile (ms)",
     figure("DictationEndToEndBenchmarks", "KeyReleaseToTextInField/iterations:10/manual_time", counter("p90_ms")),
     "< 25"),
    ("key press to the listening pill (ms)",
     figure("DictationEndToEndBenchmarks", "KeyPressToListeningPill/iterations:10/manual_time"), ""),
    ("longest GUI-thread stall during a dictation, real desktop (ms)",
     figure("DictationEndToEndBenchmarks", "LongestGUIStallDuringADictation/iterations:5", counter("stall_ms")), "< 16"),
    *[(f"longest GUI-thread stall during a dictation, {slow} taking 2 s (ms)",
       figure("DictationEndToEndBenchmarks", f"LongestGUIStallWithASlowDesktop/slowAudio:{argument}/iterations:3",
              counter("stall_ms")), "< 16")
      for argument, slow in ((0, "focus"), (1, "audio server"))],
    *[(f"extraction products' share of the multiply-add peak, {label}, {threads} thread{'s' if threads > 1 else ''}",
       figure("ExtractionNetworkBenchmarks",
              f"ExtractFourSeconds/{instructions}/threads:{threads}/iterations:2/real_time", counter("peakShare")),
       ">= 0.8")
      for instructions, label in (("avx2", "AVX2"), ("avx512", "AVX-512")) for threads in (1, 2)],
    ("GUI thread held by the first dictation sound, audio server stopped (ms)",
     figure("GUIThreadHoldBenchmarks", "FirstDictationSoundWithTheAudioServerStopped/iterations:1/repeats:1/manual_time"),
     "< 16"),
    ("GUI thread held by the recorder's stop behind a re-open of the microphone (ms)",
     figure("GUIThreadHoldBenchmarks", "RecorderStopBehindAReopen/iterations:3/manual_time"), "< 16"),
    ("samples dropped by keeping the recording on disk as it is said",
     figure("AudioBenchmarks", "captureKeptOnDisk/iterations:1", counter("dropped_samples")), "0"),
    ("focused element below 10,000 paragraphs (ms)",
     figure("DesktopInputBenchmarks", "FocusedElementLookupInALargeDocument/iterations:20/real_time"), "a few"),
    ("context read below 10,000 paragraphs (ms)",
     figure("DesktopInputBenchmarks", "ContextReadInALargeDocument/iterations:20/real_time"), ""),
    ("history search, no match, 100,000 entries (ms)",
     figure("HistoryBenchmarks", "historySearchNoMatch/real_time"), "< 2"),
    ("history search, every entry matches (ms)",
     figure("HistoryBenchmarks", "historySearchEveryEntry/real_time"), ""),
    *[(f"history search, {label} (ms)", figure("HistoryBenchmarks", f"{name}/real_time"), "< 2")
      for label, name in (("one CJK character", "historySearchOneCharacter"),
                          ("two CJK characters", "historySearchTwoCharacters"),
                          ("one Latin character", "historySearchOneLatinCharacter"),
                          ("two Latin characters", "historySearchTwoLatinCharacters"),
                          ("old matches only", "historySearchOldOnly"),
                          ("old matches only, two characters", "historySearchOldOnlyTwoCharacters"))],
    ("history search, old matches only, against plain FTS5 (ratio)",
     ratio("HistoryBenchmarks", "historySearchOldOnly/real_time", "historySearchOldOnlyPlainFTS5/real_time"), "<= 1.5"),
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
for benchmark in crashed():
    print(f"{benchmark} crashed: its figures are missing")
