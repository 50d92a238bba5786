#pragma once

// The parts of the sherpa-onnx 1.13.8 C interface that the recognizers use. The library ships no
// header, so these declarations are our own, written from its documented interface; the layouts were
// checked against the 1.13.8 binary, and every size and offset below is asserted so that a library
// upgrade that moves a field fails the build instead of corrupting memory. Every configuration record
// is zero-initialised before use; the library copies every string it is given.

#include <cstddef>
#include <cstdint>

namespace tarvish::sherpa {

using CString = const char*;

struct FeatureConfig {
    int32_t sample_rate;
    int32_t feature_dim;
};

struct TransducerModelConfig { CString encoder, decoder, joiner; };
struct SingleModelConfig { CString model; };

struct WhisperModelConfig {
    CString encoder;
    CString decoder;
    CString language; // empty: detect
    CString task;     // "transcribe" or "translate"
    int32_t tail_paddings;
    int32_t enable_token_timestamps;
    int32_t enable_segment_timestamps;
};

struct SenseVoiceModelConfig {
    CString model;
    CString language;
    int32_t use_itn;
};

struct MoonshineModelConfig { CString preprocessor, encoder, uncached_decoder, cached_decoder, merged_decoder; };
struct EncoderDecoderModelConfig { CString encoder, decoder; };

struct CanaryModelConfig {
    CString encoder, decoder, src_lang, tgt_lang;
    int32_t use_pnc;
};

struct FunAsrNanoModelConfig {
    CString encoder_adaptor, llm, embedding, tokenizer, system_prompt, user_prompt;
    int32_t max_new_tokens;
    float temperature;
    float top_p;
    int32_t seed;
    CString language;
    int32_t itn;
    CString hotwords;
};

struct Qwen3AsrModelConfig {
    CString conv_frontend, encoder, decoder, tokenizer;
    int32_t max_total_len;
    int32_t max_new_tokens;
    float temperature;
    float top_p;
    int32_t seed;
    CString hotwords;
};

struct CohereTranscribeModelConfig {
    CString encoder, decoder, language;
    int32_t use_punct;
    int32_t use_itn;
};

struct OfflineModelConfig {
    TransducerModelConfig transducer;
    SingleModelConfig paraformer;
    SingleModelConfig nemo_ctc;
    WhisperModelConfig whisper;
    SingleModelConfig tdnn;
    CString tokens;
    int32_t num_threads;
    int32_t debug; // non-zero: the library prints the configuration it parsed
    CString provider;
    CString model_type;
    CString modeling_unit;
    CString bpe_vocab;
    CString telespeech_ctc;
    SenseVoiceModelConfig sense_voice;
    MoonshineModelConfig moonshine;
    EncoderDecoderModelConfig fire_red_asr;
    SingleModelConfig dolphin;
    SingleModelConfig zipformer_ctc;
    CanaryModelConfig canary;
    SingleModelConfig wenet_ctc;
    SingleModelConfig omnilingual;
    SingleModelConfig medasr;
    FunAsrNanoModelConfig funasr_nano;
    SingleModelConfig fire_red_asr_ctc;
    Qwen3AsrModelConfig qwen3_asr;
    CohereTranscribeModelConfig cohere_transcribe;
};

struct LanguageModelConfig {
    CString model;
    float scale;
};

struct HomophoneReplacerConfig { CString dict_dir, lexicon, rule_fsts; };

struct OfflineRecognizerConfig {
    FeatureConfig feat_config;
    OfflineModelConfig model_config;
    LanguageModelConfig lm_config;
    CString decoding_method;
    int32_t max_active_paths;
    CString hotwords_file;
    float hotwords_score;
    CString rule_fsts;
    CString rule_fars;
    float blank_penalty;
    HomophoneReplacerConfig hr;
};

// Owned by the library; released with DestroyOfflineRecognizerResult. Only the leading fields are
// declared: the library allocates the record, and nothing past `event` is read.
struct OfflineRecognizerResult {
    CString text;
    const float* timestamps;
    int32_t count;
    CString tokens;
    const CString* tokens_arr;
    CString json;
    CString lang; // for example "<|en|>"
    CString emotion;
    CString event;
};

struct OfflineRecognizer;
struct OfflineStream;

extern "C" {
// Null when the configuration is refused (for example a model file that does not exist).
const OfflineRecognizer* SherpaOnnxCreateOfflineRecognizer(const OfflineRecognizerConfig* config);
void SherpaOnnxDestroyOfflineRecognizer(const OfflineRecognizer* recognizer);
const OfflineStream* SherpaOnnxCreateOfflineStream(const OfflineRecognizer* recognizer);
void SherpaOnnxDestroyOfflineStream(const OfflineStream* stream);
// Once per stream.
void SherpaOnnxAcceptWaveformOffline(const OfflineStream* stream, int32_t sample_rate, const float* samples,
                                     int32_t n);
void SherpaOnnxDecodeOfflineStream(const OfflineRecognizer* recognizer, const OfflineStream* stream);
const OfflineRecognizerResult* SherpaOnnxGetOfflineStreamResult(const OfflineStream* stream);
void SherpaOnnxDestroyOfflineRecognizerResult(const OfflineRecognizerResult* result);
}

static_assert(sizeof(void*) == 8, "the layouts below are those of 64-bit Linux");
static_assert(sizeof(WhisperModelConfig) == 48);
static_assert(sizeof(SenseVoiceModelConfig) == 24);
static_assert(sizeof(CanaryModelConfig) == 40);
static_assert(sizeof(FunAsrNanoModelConfig) == 88);
static_assert(sizeof(Qwen3AsrModelConfig) == 64);
static_assert(sizeof(CohereTranscribeModelConfig) == 32);
static_assert(sizeof(OfflineModelConfig) == 504);
static_assert(offsetof(OfflineModelConfig, tokens) == 96);
static_assert(offsetof(OfflineModelConfig, num_threads) == 104);
static_assert(offsetof(OfflineModelConfig, debug) == 108);
static_assert(offsetof(OfflineModelConfig, provider) == 112);
static_assert(offsetof(OfflineModelConfig, funasr_nano) == 312);
static_assert(offsetof(OfflineModelConfig, qwen3_asr) == 408);
static_assert(offsetof(OfflineModelConfig, cohere_transcribe) == 472);
static_assert(sizeof(OfflineRecognizerConfig) == 608);
static_assert(offsetof(OfflineRecognizerConfig, model_config) == 8);
static_assert(offsetof(OfflineRecognizerConfig, model_config.whisper) == 48);
static_assert(offsetof(OfflineRecognizerConfig, model_config.sense_voice) == 160);
static_assert(offsetof(OfflineRecognizerConfig, lm_config) == 512);
static_assert(offsetof(OfflineRecognizerConfig, decoding_method) == 528);
static_assert(offsetof(OfflineRecognizerConfig, blank_penalty) == 576);
static_assert(offsetof(OfflineRecognizerConfig, hr) == 584);
static_assert(offsetof(OfflineRecognizerConfig, hr.rule_fsts) == 600);
static_assert(offsetof(OfflineRecognizerResult, text) == 0);
static_assert(offsetof(OfflineRecognizerResult, lang) == 48);

} // namespace tarvish::sherpa
