// Settings are decoded at every start and encoded at every change.
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Storage/TarvishSettings.h"

#include <benchmark/benchmark.h>

using namespace tarvish;

namespace {

TarvishSettings withDictionary(size_t terms) {
    TarvishSettings settings;
    for (size_t i = 0; i < terms; ++i) settings.dictionary.push_back("术语" + std::to_string(i));
    return settings;
}

void settingsLoad(benchmark::State& state) {
    InMemoryUserDefaults defaults;
    withDictionary(static_cast<size_t>(state.range(0))).save(defaults);
    for (auto _ : state) benchmark::DoNotOptimize(TarvishSettings::load(defaults));
}

void settingsSave(benchmark::State& state) {
    InMemoryUserDefaults defaults;
    const auto settings = withDictionary(static_cast<size_t>(state.range(0)));
    for (auto _ : state) settings.save(defaults);
}

} // namespace

BENCHMARK(settingsLoad)->Arg(0)->Arg(1000);
BENCHMARK(settingsSave)->Arg(0)->Arg(1000);
