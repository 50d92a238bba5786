// The native extraction network with random weights of full-size shapes (feature width 128, LSTM hidden
// size 256, 40 bands, head widths 512) on 4 s of noise, for every instruction set this processor runs,
// on one and two threads, on the engine's thread count for this machine and on every core: seconds of computation per second of audio (below 1 is faster than
// real time) and the process's peak resident memory. Beside them the arithmetic rate of the weight
// products (GFLOPS) and its share of the processor's peak for the instruction set and thread count,
// from a loop of multiply-adds on registers alone run right after on as many threads.

#include "Support/TemporaryFolder.h"
#include "TarvishCore/Engine/EngineHost.h"
#include "TarvishCore/Isolation/ExtractionNetwork.h"
#include "TarvishCore/Isolation/ExtractionWeights.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>


#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Shape = std::vector<std::int64_t>;

// Writes random float tensors of the given shapes, and the band widths, as a safetensors file.
void writeWeights(const std::filesystem::path& file, const std::map<std::string, Shape>& shapes,
                  const std::vector<std::int32_t>& bands) {
    std::mt19937 random(7);
    std::normal_distribution<float> normal(0.0f, 0.05f);
    nlohmann::json header;
    std::string data(reinterpret_cast<const char*>(bands.data()), bands.size() * 4);
    header["band_width"] = {{"dtype", "I32"}, {"shape", {bands.size()}}, {"data_offsets", {0, data.size()}}};
    for (const auto& [name, shape] : shapes) {
        std::int64_t count = 1;
        for (auto dimension : shape) count *= dimension;
        std::vector<float> values(static_cast<std::size_t>(count));
        for (float& value : values) value = normal(random);
        const std::size_t begin = data.size();
        data.append(reinterpret_cast<const char*>(values.data()), values.size() * 4);
        header[name] = {{"dtype", "F32"}, {"shape", shape}, {"data_offsets", {begin, data.size()}}};
    }
    std::string text = header.dump();
    text.append((8 - text.size() % 8) % 8, ' ');
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 8; ++i) out.put(static_cast<char>(text.size() >> (8 * i) & 0xff));
    out << text << data;
}

struct FullSize {
    std::map<std::string, Shape> shapes;
    std::vector<std::int32_t> bands;
};

FullSize fullSize() {
    const std::int64_t d = 128, h = 256, heads = 512, e = 192;
    std::vector<std::int32_t> bands;
    for (int i = 0; i < 8; ++i) bands.push_back(2);
    for (int i = 0; i < 16; ++i) bands.push_back(4);
    for (int i = 0; i < 12; ++i) bands.push_back(8);
    for (int i = 0; i < 3; ++i) bands.push_back(16);
    bands.push_back(33);
    std::map<std::string, Shape> shapes{{"fuse.w", {d, e}}, {"fuse.b", {d}}};
    for (std::size_t k = 0; k < bands.size(); ++k) {
        const std::int64_t s = bands[k];
        const std::string bn = "bn." + std::to_string(k), mask = "mask." + std::to_string(k);
        shapes[bn + ".gn.w"] = shapes[bn + ".gn.b"] = {2 * s};
        shapes[bn + ".conv.w"] = {d, 2 * s};
        shapes[bn + ".conv.b"] = shapes[mask + ".gn.w"] = shapes[mask + ".gn.b"] = {d};
        shapes[mask + ".c1.w"] = {heads, d};
        shapes[mask + ".c1.b"] = shapes[mask + ".c2.b"] = {heads};
        shapes[mask + ".c2.w"] = {heads, heads};
        shapes[mask + ".c3.w"] = {4 * s, heads};
        shapes[mask + ".c3.b"] = {4 * s};
    }
    for (int l = 0; l < 6; ++l)
        for (const char* path : {".band", ".comm"}) {
            const std::string p = "sep." + std::to_string(l) + path;
            shapes[p + ".gn.w"] = shapes[p + ".gn.b"] = shapes[p + ".proj.b"] = {d};
            for (const char* direction : {".f", ".b"}) {
                shapes[p + direction + ".wih"] = {4 * h, d};
                shapes[p + direction + ".whh"] = {4 * h, h};
                shapes[p + direction + ".bias"] = {4 * h};
            }
            shapes[p + ".proj.w"] = {d, 2 * h};
        }
    return {shapes, bands};
}

// The floating-point operations of the weight products and transforms of one extraction of `frames`
// frames, two per multiply-add; the element-wise work is left out. The transforms (two into the
// spectrum, two back), a band's projection and its mask head run once per frame, the recurrent layers
// once per frame and band; the speaker's fusion runs once and is left out too.
double productOperations(const FullSize& network, std::int64_t frames) {
    const auto bands = static_cast<double>(network.bands.size());
    double multiplyAdds = 4.0 * tarvish::ExtractionWeights::bins * tarvish::ExtractionWeights::fftSize;
    for (const auto& [name, shape] : network.shapes) {
        if (shape.size() != 2 || name.starts_with("fuse.")) continue;
        const auto size = static_cast<double>(shape[0] * shape[1]);
        multiplyAdds += name.starts_with("sep.") ? size * bands : size;
    }
    return 2 * multiplyAdds * static_cast<double>(frames);
}

std::filesystem::path fullSizeWeights() {
    const auto [shapes, bands] = fullSize();
    // A file of this run's own: another run writing the same name would change the pages this one maps.
    static const tarvish::testing::TemporaryFolder folder;
    const auto file = folder / "weights.safetensors";
    writeWeights(file, shapes, bands);
    return file;
}

// Multiply-adds on registers alone: independent chains, more than the units' latency times their
// count, so that every unit starts one each cycle. Returns one of the results, so that none is dropped.
#if defined(__x86_64__)
constexpr long peakRounds = 100'000'000;

// Inlined into a function compiled for the instruction set, whose vectors are `lanes` floats wide.
template <int lanes, int chains>
[[gnu::always_inline]] inline float multiplyAdds() {
    typedef float Vector __attribute__((vector_size(lanes * sizeof(float))));
    Vector sums[chains];
    for (int i = 0; i < chains; ++i) sums[i] = Vector{} + static_cast<float>(i);
    const Vector factor = Vector{} + 0.999999f, addend = Vector{} + 1e-7f;
    for (long round = 0; round < peakRounds; ++round)
#pragma GCC unroll 16
        for (int i = 0; i < chains; ++i) sums[i] = sums[i] * factor + addend;
    float total = 0;
    for (int i = 0; i < chains; ++i) total += sums[i][0];
    return total;
}

__attribute__((target("avx2,fma"))) float multiplyAddsAvx2() { return multiplyAdds<8, 12>(); }
__attribute__((target("avx512f"))) float multiplyAddsAvx512() { return multiplyAdds<16, 16>(); }
#endif

// The processor's multiply-add peak in GFLOPS for the instruction set on `threads` threads at once,
// the best of three tries; nothing for a set without fused multiply-adds.
std::optional<double> multiplyAddPeak(const std::string& instructions, int threads) {
#if defined(__x86_64__)
    float (*loop)() = instructions == "avx2" ? multiplyAddsAvx2 : instructions == "avx512" ? multiplyAddsAvx512 : nullptr;
    if (!loop) return std::nullopt;
    const double operations = static_cast<double>(peakRounds) * (instructions == "avx2" ? 12 * 8 : 16 * 16) * 2 * threads;
    double best = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<float> results(static_cast<std::size_t>(threads));
        const auto began = std::chrono::steady_clock::now();
        {
            std::vector<std::jthread> workers;
            for (int t = 0; t < threads; ++t)
                workers.emplace_back([&results, loop, t] { results[static_cast<std::size_t>(t)] = loop(); });
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        benchmark::DoNotOptimize(results);
        best = std::max(best, operations / seconds / 1e9);
    }
    return best;
#else
    (void)instructions;
    (void)threads;
    return std::nullopt;
#endif
}

void ExtractFourSeconds(benchmark::State& state, const std::string& instructions, int threads) {
    static const std::filesystem::path weights = fullSizeWeights();
    tarvish::ExtractionNetwork network(weights, {threads, instructions, 128});
    std::mt19937 random(3);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    std::vector<float> audio(4 * 16000);
    for (float& sample : audio) sample = normal(random);
    const std::vector<float> embedding(192, 0.07f);
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(network.extract(audio, embedding));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double gflops = productOperations(fullSize(), static_cast<std::int64_t>(audio.size()) /
                                                            tarvish::ExtractionWeights::hop + 1) *
                          static_cast<double>(state.iterations()) / seconds / 1e9;
    state.counters["GFLOPS"] = gflops;
    if (const auto peak = multiplyAddPeak(instructions, threads)) {
        state.counters["peakGFLOPS"] = *peak;
        state.counters["peakShare"] = gflops / *peak;
    }
    state.counters["secondsPerAudioSecond"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 4, benchmark::Counter::kIsRate |
                                                                           benchmark::Counter::kInvert);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // One core, the two the engine gives isolation at the least, as many as it gives on this machine,
    // and every core.
    std::set<int> counts{1, 2, tarvish::EngineHost::isolatorThreads(cores), cores};
    std::erase_if(counts, [&](int threads) { return threads > cores; });
    for (const std::string& instructions : tarvish::ExtractionNetwork::instructionSets())
        for (int threads : counts) {
            const std::string name = "ExtractFourSeconds/" + instructions + "/threads:" + std::to_string(threads);
            benchmark::RegisterBenchmark(name.c_str(), ExtractFourSeconds, instructions, threads)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(2)
                ->UseRealTime();
        }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
