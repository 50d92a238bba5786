/*
 * Times two text steps on mixed Chinese and English input: building the system and user prompts
 * for one short dictation, and cutting a long text into pieces. Both benchmarks take their long
 * text from the same repeated sentences, the first only a 1,500-unit prefix as context before the
 * cursor. All input is built ahead of the timed loops.
 */
#include "TarvishCore/Engine/Chunking.h"
#include "TarvishCore/Rewrite/PhoneticHints.h"
#include "TarvishCore/Rewrite/RewritePrompt.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tarvish;

std::string longDictation() {
    std::string text;
    const char* sentences[] = {"今天我们讨论了项目的进度，还有下周的计划。",
                               "The build is green again, so we can ship on Friday. ",
                               "然后那个 Kubernetes 集群需要升级一下吧？"};
    // size() counts UTF-8 bytes, at most three per character in these sentences, so 60,000 bytes
    // hold at least the 20,000 characters the cut below needs.
    for (std::size_t i = 0; text.size() < 60000; ++i) text += sentences[i % 3];
    return std::string(UnicodeText::prefix(text, 20000));
}

std::vector<std::string> dictionary() {
    std::vector<std::string> terms;
    for (int i = 0; i < 200; ++i) terms.push_back("Term" + std::to_string(i));
    // The transcript in cleanupPrompt misspells these last two terms, so the matcher has near
    // misses to find behind 200 fillers.
    terms.push_back("Kubernetes");
    terms.push_back("Brelvik");
    return terms;
}

void cleanupPrompt(benchmark::State& state) {
    const std::vector<std::string> terms = dictionary();
    DictationContext context;
    context.appName = "Mail";
    context.windowTitle = "回复：周报";
    context.url = "https://mail.example.com/inbox?id=7";
    context.textBefore = std::string(UnicodeText::prefix(longDictation(), 1500));
    context.textAfter = "祝好";
    const std::string transcript = "跟 Prelvik 说 kubernetis 集群今天升级，然后把日志发给我。";
    PhoneticHints::match(transcript, terms);  // the word list is read once, outside the timing
    for (auto _ : state) {
        std::string system = RewritePrompt::system(ChineseScript::simplified, terms, true, std::nullopt);
        // Matching sits inside the loop, so the figure includes the search through all 202 terms.
        std::string user = RewritePrompt::user(transcript, "tell Brelvik the kubernetes cluster", context,
                                               PhoneticHints::match(transcript, terms));
        benchmark::DoNotOptimize(system);
        benchmark::DoNotOptimize(user);
    }
}
BENCHMARK(cleanupPrompt);

void chunking20000Characters(benchmark::State& state) {
    const std::string text = longDictation();
    for (auto _ : state) benchmark::DoNotOptimize(Chunking::pieces(text, Chunking::size));
}
BENCHMARK(chunking20000Characters);

} // namespace
