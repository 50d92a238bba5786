// Settings are decoded at every start and encoded and written to their file at every change, through
// the same defaults file the application uses.
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Platform/Linux/JsonFileUserDefaults.h"
#include "TarvishCore/Storage/TarvishSettings.h"

#include <benchmark/benchmark.h>

using namespace tarvish;

namespace {

TarvishSettings withDictionary(size_t terms) {
    TarvishSettings settings;
    for (size_t i = 0; i < terms; ++i) settings.dictionary.push_back("术语" + std::to_string(i));
    return settings;
}

void settingsLoadFromFile(benchmark::State& state) {
    testing::TemporaryFolder folder;
    JsonFileUserDefaults defaults(folder / "settings.json");
    withDictionary(static_cast<size_t>(state.range(0))).save(defaults);
    for (auto _ : state) benchmark::DoNotOptimize(TarvishSettings::load(JsonFileUserDefaults(folder / "settings.json")));
}

void settingsSaveToDisk(benchmark::State& state) {
    testing::TemporaryFolder folder;
    JsonFileUserDefaults defaults(folder / "settings.json");
    const auto settings = withDictionary(static_cast<size_t>(state.range(0)));
    for (auto _ : state) settings.save(defaults);
}

} // namespace

// Both wait for the disk.
BENCHMARK(settingsLoadFromFile)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(settingsSaveToDisk)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
