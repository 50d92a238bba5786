#pragma once

// The voice-activity detector of the sherpa-onnx 1.13.8 C interface, which the tests keep as the
// reference for the product's own detector. Declared, like the recognizers' part in SherpaOnnx.h, from
// the documented interface, with every size and offset asserted against the 1.13.8 layout.

#include "TarvishCore/ASR/SherpaOnnx.h"

namespace tarvish::sherpa {

struct VadDetectorConfig {
    CString model;
    float threshold;
    float min_silence_duration;
    float min_speech_duration;
    int32_t window_size;
    float max_speech_duration;
};

struct VadModelConfig {
    VadDetectorConfig silero_vad;
    int32_t sample_rate;
    int32_t num_threads;
    CString provider;
    int32_t debug;
    VadDetectorConfig ten_vad;
};

// Owned by the library; released with DestroySpeechSegment.
struct SpeechSegment {
    int32_t start;
    const float* samples;
    int32_t n;
};

struct VoiceActivityDetector;

extern "C" {
// Null when the configuration is refused (for example a model file that does not exist).
const VoiceActivityDetector* SherpaOnnxCreateVoiceActivityDetector(const VadModelConfig* config,
                                                                   float buffer_size_in_seconds);
void SherpaOnnxDestroyVoiceActivityDetector(const VoiceActivityDetector* detector);
void SherpaOnnxVoiceActivityDetectorAcceptWaveform(const VoiceActivityDetector* detector, const float* samples,
                                                   int32_t n);
// 1 when no finished speech segment is waiting, 0 otherwise.
int32_t SherpaOnnxVoiceActivityDetectorEmpty(const VoiceActivityDetector* detector);
const SpeechSegment* SherpaOnnxVoiceActivityDetectorFront(const VoiceActivityDetector* detector);
void SherpaOnnxDestroySpeechSegment(const SpeechSegment* segment);
void SherpaOnnxVoiceActivityDetectorPop(const VoiceActivityDetector* detector);
void SherpaOnnxVoiceActivityDetectorFlush(const VoiceActivityDetector* detector);
}

static_assert(sizeof(VadDetectorConfig) == 32);
static_assert(sizeof(VadModelConfig) == 88);
static_assert(offsetof(VadModelConfig, sample_rate) == 32);
static_assert(offsetof(VadModelConfig, provider) == 40);
static_assert(offsetof(VadModelConfig, debug) == 48);
static_assert(offsetof(VadModelConfig, ten_vad) == 56);
static_assert(sizeof(SpeechSegment) == 24);
static_assert(offsetof(SpeechSegment, samples) == 8);
static_assert(offsetof(SpeechSegment, n) == 16);

} // namespace tarvish::sherpa
