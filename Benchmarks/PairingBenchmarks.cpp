// The phone decodes the pairing tone from what its microphone hears, and every audio batch of a phone
// dictation is sealed on the phone and opened on the Mac.
#include "TarvishCore/Pairing/LinkCrypto.h"
#include "TarvishCore/Pairing/MicLink.h"
#include "TarvishCore/Pairing/PairingTone.h"

#include <benchmark/benchmark.h>

using namespace tarvish;

namespace {

// Two loops of the player (2.44 s), the least the decoder is sure to find a message in.
void toneDecode(benchmark::State& state) {
    std::vector<float> heard;
    for (int loop = 0; loop < 2; ++loop) {
        heard.insert(heard.end(), 4800, 0.0f);
        const auto message = PairingTone::encode(0x12345678, 0.3f);
        heard.insert(heard.end(), message.begin(), message.end());
    }
    for (auto _ : state) benchmark::DoNotOptimize(PairingTone::decode(heard));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(heard.size()));
}

void toneEncode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PairingTone::encode(0x12345678, 0.3f));
}

// One audio message of `range` samples (16 kHz), converted, sealed and opened again.
void audioFrameRoundTrip(benchmark::State& state) {
    const std::vector<float> samples(static_cast<std::size_t>(state.range(0)), 0.25f);
    const std::string key = LinkCrypto::randomBytes(32);
    const std::string nonce(12, '\0');
    for (auto _ : state) {
        const auto sealed = LinkCrypto::seal(key, nonce, MicLink::encoded(MicLink::Audio{MicLink::pcm(samples)}));
        const auto opened = LinkCrypto::open(key, nonce, *sealed);
        benchmark::DoNotOptimize(MicLink::samples(std::string_view(*opened).substr(1)));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(toneDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(toneEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(audioFrameRoundTrip)->Arg(1600)->Arg(16000);
