// The voice-activity network's arithmetic. This file is compiled once for each instruction set;
// everything but the entry point stays in the anonymous namespace, and the build renames the other
// symbols of the extra copies, so that no copy's inline code can stand in for another's.

#include "TarvishCore/ASR/VoiceActivityKernel.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

#ifndef TARVISH_VOICE_ACTIVITY_KERNEL
#define TARVISH_VOICE_ACTIVITY_KERNEL runBaseline
#endif

namespace tarvish {
namespace {

using W = VoiceActivityWeights;
using Index = Eigen::Index;
using Matrix = Eigen::MatrixXf; // column-major: one column per frame
using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Stored = Eigen::Map<const RowMatrix>;
using Vector = Eigen::VectorXf;

// Steps whose spectra and encodings are computed together: wide enough for efficient products, small
// enough that a block's intermediate matrices stay in the cache and long recordings need no more memory.
constexpr Index stepsPerBlock = 128;
constexpr Index stepInput = W::window + W::lookahead;

Stored stored(const std::vector<float>& values, Index rows, Index cols) { return Stored(values.data(), rows, cols); }
Eigen::Map<const Vector> column(const std::vector<float>& values) {
    return Eigen::Map<const Vector>(values.data(), static_cast<Index>(values.size()));
}

// A convolution over each step's frames on its own, zero-padded by one frame on both sides, then ReLU.
// `input` holds `inFrames` columns per step.
Matrix convolve(const W::Convolution& layer, const Matrix& input, Index steps, Index inFrames) {
    const Index channels = layer.inputs;
    const Index outFrames = (inFrames + 2 - W::taps) / layer.stride + 1;
    Matrix unfolded = Matrix::Zero(W::taps * channels, steps * outFrames);
    for (Index step = 0; step < steps; ++step)
        for (Index out = 0; out < outFrames; ++out)
            for (Index tap = 0; tap < W::taps; ++tap) {
                const Index frame = out * layer.stride + tap - 1;
                if (frame < 0 || frame >= inFrames) continue;
                unfolded.block(tap * channels, step * outFrames + out, channels, 1) =
                    input.col(step * inFrames + frame);
            }
    Matrix output = stored(layer.weight, layer.outputs, W::taps * channels) * unfolded;
    output.colwise() += column(layer.bias);
    return output.cwiseMax(0.0f);
}

class Network {
public:
    explicit Network(const W& weights)
        : w_(weights), hidden_(Vector::Zero(W::hidden)), cell_(Vector::Zero(W::hidden)) {}

    std::vector<float> probabilities(std::span<const float> samples) {
        const auto size = static_cast<Index>(samples.size());
        const Index steps = size < stepInput ? 0 : (size - stepInput) / W::window + 1;
        std::vector<float> found(static_cast<std::size_t>(steps));
        for (Index first = 0; first < steps; first += stepsPerBlock) {
            const Index count = std::min(stepsPerBlock, steps - first);
            block(samples.data() + first * W::window, count, found.data() + first);
        }
        return found;
    }

private:
    // Steps `count` from `samples`, their probabilities into `out`.
    void block(const float* samples, Index count, float* out) {
        Matrix encoded = encode(spectrum(samples, count), count);
        Matrix gates = stored(w_.inputWeights, 4 * W::hidden, W::hidden) * encoded;
        gates.colwise() += column(w_.gateBias);
        const Stored recurrent = stored(w_.recurrentWeights, 4 * W::hidden, W::hidden);
        const auto readOut = column(w_.outputWeights);
        constexpr Index h = W::hidden;
        Vector sum(4 * h);
        for (Index step = 0; step < count; ++step) {
            sum.noalias() = gates.col(step) + recurrent * hidden_;
            const auto in = sum.segment(0, h).array().logistic();
            const auto forget = sum.segment(h, h).array().logistic();
            const auto candidate = sum.segment(2 * h, h).array().tanh();
            const auto exposed = sum.segment(3 * h, h).array().logistic();
            cell_ = (forget * cell_.array() + in * candidate).matrix();
            hidden_ = (exposed * cell_.array().tanh()).matrix();
            const float logit = readOut.dot(hidden_.cwiseMax(0.0f)) + w_.outputBias;
            out[step] = 1.0f / (1.0f + std::exp(-logit));
        }
    }

    // The magnitude spectrum of every step's frames: bins × (count · frames). A step's input is its
    // 576 samples with the last 64 mirrored after them.
    Matrix spectrum(const float* samples, Index count) const {
        Matrix framed(W::frameSize, count * W::frames);
        for (Index step = 0; step < count; ++step) {
            const float* input = samples + step * W::window;
            for (Index frame = 0; frame < W::frames; ++frame) {
                float* target = framed.col(step * W::frames + frame).data();
                const Index begin = frame * W::hop;
                const Index inside = std::min<Index>(W::frameSize, stepInput - begin);
                std::copy_n(input + begin, inside, target);
                for (Index k = inside; k < W::frameSize; ++k) target[k] = input[2 * (stepInput - 1) - (begin + k)];
            }
        }
        const Matrix parts = stored(w_.basis, 2 * W::bins, W::frameSize) * framed;
        return (parts.topRows(W::bins).array().square() + parts.bottomRows(W::bins).array().square()).sqrt();
    }

    Matrix encode(const Matrix& spectrum, Index count) const {
        Matrix layer = spectrum;
        Index frames = W::frames;
        for (const auto& convolution : w_.encoder) {
            layer = convolve(convolution, layer, count, frames);
            frames = (frames + 2 - W::taps) / convolution.stride + 1;
        }
        return layer;
    }

    const W& w_;
    Vector hidden_, cell_;
};

} // namespace

std::vector<float> voiceactivity::TARVISH_VOICE_ACTIVITY_KERNEL(const VoiceActivityWeights& weights,
                                                                std::span<const float> samples) {
    return Network(weights).probabilities(samples);
}

} // namespace tarvish
