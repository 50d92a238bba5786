// The text pipeline's own cost: everything but the language model, against a stand-in of a
// chat-completions service on loopback that answers at once.
#include "Support/LoopbackHTTPSServer.h"
#include "Support/NoProxy.h"
#include "TarvishCore/Engine/DictationEngine.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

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

} // namespace
