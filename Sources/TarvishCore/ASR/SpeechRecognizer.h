#pragma once

#include "TarvishCore/ASR/Transcript.h"

#include <span>
#include <string>

namespace tarvish {

// A synchronous speech back-end: mono 32-bit float samples in, one transcript out.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    // The name that goes into Transcript::engine.
    virtual const std::string& engine() const = 0;
    virtual Transcript transcribe(std::span<const float> samples, int sampleRate) = 0;
};

} // namespace tarvish
