// The library prints the configuration it parsed when debug output is on. Every field is set to a
// value of its own here and read back from that print, so that a declaration that no longer matches
// the library's layout fails this test instead of handing the library shifted fields.

#include "SherpaVoiceActivity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tarvish::sherpa;

namespace {

// What the process writes to its standard error while `action` runs.
template <typename Action>
std::string standardErrorOf(Action action) {
    // Must be a writable array, because mkstemp replaces the six X characters with the name it
    // picked.
    char name[] = "/tmp/corvane-stderr-XXXXXX";
    // The name is unlinked right after creation. The open descriptor keeps the file usable until
    // it is closed, so nothing stays behind in /tmp even when the process ends early.
    const int capture = ::mkstemp(name);
    ::unlink(name);
    // Text buffered before the switch belongs to the real standard error, so it is pushed out
    // first.
    std::fflush(stderr);
    // The switch is made on the descriptor and not on a stream object, so it catches the library's
    // output whichever stream that is written through. The saved copy is what the descriptor is
    // restored from.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture, STDERR_FILENO);
    action();
    // Flushed again while the descriptor still leads to the file; later the text would land on the
    // real standard error.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string text;
    // Both descriptors share one file offset, which stands at the end after the writing, so the
    // file is rewound before it is read.
    char buffer[4096];
    ::lseek(capture, 0, SEEK_SET);
    // Ends at the end of the file (0) and also on a read error (-1).
    for (ssize_t got; (got = ::read(capture, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    ::close(capture);
    return text;
}

// Looks for each text on its own, so the order in the print does not matter, and one that is
// absent is reported together with the whole print.
void expectAll(const std::string& print, const std::vector<std::string>& expected) {
    for (const auto& text : expected) EXPECT_NE(print.find(text), std::string::npos) << text << "\nin: " << print;
}

} // namespace

TEST(SherpaOnnxLayout, OfflineRecognizerConfigReadsBackEveryField) {
    // Value-initialized, so a field without an assignment below is zero or null and not a stray
    // pointer.
    OfflineRecognizerConfig c{};
    c.feat_config = {16123, 81};
    OfflineModelConfig& m = c.model_config;
    // The braces fill the members in the order of their declaration, so two members declared in
    // the wrong order show up as swapped values.
    m.transducer = {"t-enc", "t-dec", "t-join"};
    m.paraformer = {"para"};
    m.nemo_ctc = {"nemo"};
    // Flags are set to 1 because a 0 could not be told from a field that was never reached.
    m.whisper = {"w-enc", "w-dec", "w-lang", "w-task", 123, 1, 1};
    m.tdnn = {"tdnn"};
    m.tokens = "tok";
    m.num_threads = 7;
    // Also the switch that makes the library print its configuration; without it there would be
    // nothing to read back.
    m.debug = 1;
    m.provider = "prov";
    m.model_type = "mtype";
    m.modeling_unit = "bpe";
    m.bpe_vocab = "bpev";
    m.telespeech_ctc = "tele";
    m.sense_voice = {"sv-model", "sv-lang", 1};
    m.moonshine = {"mo-pre", "mo-enc", "mo-unc", "mo-cac", "mo-mer"};
    m.fire_red_asr = {"fr-enc", "fr-dec"};
    m.dolphin = {"dolph"};
    m.zipformer_ctc = {"zip"};
    m.canary = {"ca-enc", "ca-dec", "ca-src", "ca-tgt", 1};
    m.wenet_ctc = {"wenet"};
    m.omnilingual = {"omni"};
    m.medasr = {"med"};
    // The fractions are sums of powers of two, so they are exact as floats and print without
    // rounding digits.
    m.funasr_nano = {"fn-ea", "fn-llm", "fn-emb", "fn-tok", "fn-sys", "fn-user", 77, 0.5f, 0.25f, 99, "fn-lang", 1, "fn-hot"};
    m.fire_red_asr_ctc = {"frctc"};
    m.qwen3_asr = {"q-conv", "q-enc", "q-dec", "q-tok", 333, 44, 0.75f, 0.125f, 55, "q-hot"};
    m.cohere_transcribe = {"co-enc", "co-dec", "co-lang", 1, 1};
    c.lm_config = {"lm", 0.5f};
    c.decoding_method = "dm";
    c.max_active_paths = 9;
    c.hotwords_file = "hw";
    c.hotwords_score = 2.5f;
    c.rule_fsts = "rf";
    c.rule_fars = "rfar";
    c.blank_penalty = 0.25f;
    c.hr = {"hr-dict", "hr-lex", "hr-rule"};

    const OfflineRecognizer* recognizer = nullptr;
    const std::string print = standardErrorOf([&] { recognizer = SherpaOnnxCreateOfflineRecognizer(&c); });

    EXPECT_EQ(recognizer, nullptr); // none of the files exists
    // The texts follow the library's print, not the structs: "q-hot" is the last member of its
    // struct but is printed before max_total_len.
    expectAll(print, {
        "sampling_rate=16123, feature_dim=81",
        R"(encoder_filename="t-enc", decoder_filename="t-dec", joiner_filename="t-join")",
        R"(OfflineParaformerModelConfig(model="para"))",
        R"(OfflineNemoEncDecCtcModelConfig(model="nemo"))",
        R"(encoder="w-enc", decoder="w-dec", language="w-lang", task="w-task", tail_paddings=123, enable_token_timestamps=True, enable_segment_timestamps=True)",
        R"(OfflineTdnnModelConfig(model="tdnn"))",
        R"(tokens="tok", num_threads=7, debug=True, provider="prov", model_type="mtype", modeling_unit="bpe", bpe_vocab="bpev")",
        R"(telespeech_ctc="tele")",
        R"(OfflineSenseVoiceModelConfig(model="sv-model", language="sv-lang", use_itn=True))",
        R"(preprocessor="mo-pre", encoder="mo-enc", uncached_decoder="mo-unc", cached_decoder="mo-cac", merged_decoder="mo-mer")",
        R"(OfflineFireRedAsrModelConfig(encoder="fr-enc", decoder="fr-dec"))",
        R"(OfflineDolphinModelConfig(model="dolph"))",
        R"(OfflineZipformerCtcModelConfig(model="zip"))",
        R"(encoder="ca-enc", decoder="ca-dec", src_lang="ca-src", tgt_lang="ca-tgt", use_pnc=True)",
        R"(OfflineWenetCtcModelConfig(model="wenet"))",
        R"(OfflineOmnilingualAsrCtcModelConfig(model="omni"))",
        R"(OfflineMedAsrCtcModelConfig(model="med"))",
        R"(encoder_adaptor="fn-ea", llm="fn-llm", embedding="fn-emb", tokenizer="fn-tok", system_prompt="fn-sys", user_prompt="fn-user", max_new_tokens=77, temperature=0.5, top_p=0.25, seed=99, language="fn-lang", itn=True, hotwords="fn-hot")",
        R"(OfflineFireRedAsrCtcModelConfig(model="frctc"))",
        R"(conv_frontend="q-conv", encoder="q-enc", decoder="q-dec", tokenizer="q-tok", hotwords="q-hot", max_total_len=333, max_new_tokens=44, temperature=0.75, top_p=0.125, seed=55)",
        R"(encoder="co-enc", decoder="co-dec", language="co-lang", use_punct=True, use_itn=True)",
        R"(OfflineLMConfig(model="lm", scale=0.5)",
        R"(decoding_method="dm", max_active_paths=9, hotwords_file="hw", hotwords_score=2.5, blank_penalty=0.25, rule_fsts="rf", rule_fars="rfar")",
        R"(HomophoneReplacerConfig(lexicon="hr-lex", rule_fsts="hr-rule"))",
    });
}

TEST(SherpaOnnxLayout, VadModelConfigReadsBackEveryField) {
    VadModelConfig v{};
    // The window size comes before the maximum speech duration in the struct but after it in the
    // print, so a mix-up of the two would be visible.
    v.silero_vad = {"sil-model", 0.375f, 0.625f, 0.125f, 640, 12.5f};
    v.sample_rate = 8123;
    v.num_threads = 3;
    v.provider = "vprov";
    v.debug = 1;
    // Uses the same struct type as silero_vad but other numbers, so one block cannot pass for the
    // other.
    v.ten_vad = {"ten-model", 0.25f, 0.75f, 0.5f, 256, 7.5f};

    const VoiceActivityDetector* detector = nullptr;
    const std::string print = standardErrorOf([&] { detector = SherpaOnnxCreateVoiceActivityDetector(&v, 30); });

    // The named model does not exist, so creation is refused, but only after the configuration was
    // printed.
    EXPECT_EQ(detector, nullptr);
    expectAll(print, {
        R"(SileroVadModelConfig(model="sil-model", threshold=0.375, min_silence_duration=0.625, min_speech_duration=0.125, max_speech_duration=12.5, window_size=640)",
        R"(TenVadModelConfig(model="ten-model", threshold=0.25, min_silence_duration=0.75, min_speech_duration=0.5, max_speech_duration=7.5, window_size=256))",
        R"(sample_rate=8123, num_threads=3, provider="vprov", debug=True)",
    });
}
