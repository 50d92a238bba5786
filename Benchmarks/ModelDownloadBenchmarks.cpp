// The verified, resumable download of a 32 MiB file from loopback, beside a plain transfer of the
// same file through the same HTTP layer into memory: the difference is the cost of streaming to disk,
// hashing and the checks.
#include "Models/ModelServer.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tarvish;

constexpr std::size_t fileSize = 32 * 1'048'576;

struct Host {
    testing::ModelServer server;
    std::string content = testing::randomBytes(fileSize);
    std::string digest = testing::sha256Of(content);
    Host() { server.serve("/model.onnx", content); }
};

Host& host() {
    static Host shared;
    return shared;
}

void verifiedDownload(benchmark::State& state) {
    testing::StoreFixture store(host().server);
    for (auto _ : state) {
        const auto file = store.models->download(host().server.url("/model.onnx"), host().digest, nullptr);
        std::filesystem::remove(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}
BENCHMARK(verifiedDownload)->Unit(benchmark::kMillisecond);

void plainTransfer(benchmark::State& state) {
    auto session = HTTPSession::make(host().server.server().trustingConfiguration());
    HTTPRequest request;
    request.url = host().server.url("/model.onnx");
    for (auto _ : state) benchmark::DoNotOptimize(session->send(request).body.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}
BENCHMARK(plainTransfer)->Unit(benchmark::kMillisecond);

} // namespace
