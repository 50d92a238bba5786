// The text pipeline's own cost: everything but the language model, against a stand-in of a
// chat-completions service on loopback that answers at once; and what a clean-up reply far larger than
// its budget costs in memory.
#include "Support/LoopbackHTTPSServer.h"
#include "Support/NoProxy.h"
#include "TarvishCore/Engine/DictationEngine.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace tarvish;

std::string transcript2000() {
    std::string text;
    const char* sentences[] = {"今天我们讨论了项目的进度，还有下周的计划。", "The build is green again, so we ship on Friday. ",
                               "然后那个 Kubernetes 集群需要升级一下吧？"};
    for (std::size_t i = 0; UnicodeText::characterCount(text) < 2000; ++i) text += sentences[i % 3];
    return std::string(UnicodeText::prefix(text, 2000));
}

void dictationPipeline2000Characters(benchmark::State& state) {
    testing::clearProxySettings();
    const std::string text = transcript2000();
    const std::string reply =
        nlohmann::json{{"choices", nlohmann::json::array({{{"message", {{"content", text}}}}})},
                       {"usage", {{"prompt_tokens", 3000}, {"completion_tokens", 2000}}}}
            .dump();
    testing::LoopbackHTTPSServer server([&](const testing::StandInRequest&) {
        testing::StandInReply answer;
        answer.body = reply;
        return answer;
    });
    auto rewriter = std::make_shared<Rewriter>(
        *OpenAICompatible::make(LLMVendor::custom, server.url("/v1"), "benchmark-key", "stand-in"), RewriteModel::haiku,
        HTTPSession::make(server.trustingConfiguration(Rewriter::sessionConfiguration())));
    const DictationEngine engine(rewriter);

    EngineOptions options;
    for (int i = 0; i < 200; ++i) options.dictionary.push_back("Term" + std::to_string(i));
    options.dictionary.push_back("Kubernetes");
    DictationContext context;
    context.appName = "Mail";
    context.windowTitle = "回复：周报";
    context.textBefore = std::string(UnicodeText::prefix(text, 1500));
    const Transcript primary{"<|zh|><|NEUTRAL|>" + text, "zh", "SenseVoice", 0.5};
    const Transcript secondary{text, "en", "Whisper", 0.7};

    // The word list is read and the connection opened once, outside the timing.
    engine.finish(primary, secondary, context, options);
    for (auto _ : state) {
        DictationOutput output = engine.finish(primary, secondary, context, options);
        if (!output.rewrite || output.rewrite->outcome != RewriteResult::Outcome::ok) state.SkipWithError("not rewritten");
        benchmark::DoNotOptimize(output);
    }
}
BENCHMARK(dictationPipeline2000Characters)->Unit(benchmark::kMillisecond);

// A line of /proc/self/status in kB ("VmHWM", "VmRSS").
double statusKilobytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name + ":", 0) == 0) return std::stod(line.substr(name.size() + 1));
    return 0;
}

// A service that answers a dictation's clean-up with 50 MB: the recognised text is kept, and the
// process's peak resident memory grows by what the counter says. The replies are made beforehand and
// sent from where they are, so that the figure is the pipeline's own.
void dictationPipelineWithA50MBReply(benchmark::State& state) {
    testing::clearProxySettings();
    const std::string reply =
        nlohmann::json{{"choices", nlohmann::json::array({{{"message", {{"content", std::string(50'000'000, 'a')}}}}})}}
            .dump();
    std::mutex mutex;
    std::vector<std::string> replies(8, reply); // a guarded clean-up may ask twice
    testing::LoopbackHTTPSServer server([&](const testing::StandInRequest&) {
        testing::StandInReply answer;
        std::lock_guard lock(mutex);
        if (!replies.empty()) {
            answer.body = std::move(replies.back());
            replies.pop_back();
        }
        answer.trickle = testing::StandInReply::Trickle{1 << 20, std::chrono::milliseconds(0)};
        return answer;
    });
    const DictationEngine engine(std::make_shared<Rewriter>(
        *OpenAICompatible::make(LLMVendor::custom, server.url("/v1"), "benchmark-key", "stand-in"), RewriteModel::haiku,
        HTTPSession::make(server.trustingConfiguration(Rewriter::sessionConfiguration()))));
    const Transcript primary{"<|zh|><|NEUTRAL|>今天下午三点开会", "zh", "SenseVoice", 0.5};
    double growth = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
        const double before = statusKilobytes("VmRSS");
        DictationOutput output = engine.finish(primary, std::nullopt, std::nullopt, EngineOptions{});
        growth = std::max(growth, statusKilobytes("VmHWM") - before);
        if (output.text.empty()) state.SkipWithError("the recognised text was not kept");
        benchmark::DoNotOptimize(output);
    }
    state.counters["peakGrowthMB"] = growth / 1024;
}
BENCHMARK(dictationPipelineWithA50MBReply)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
