// The extraction network's arithmetic. This file is compiled once for each instruction set; everything
// but the entry point stays in the anonymous namespace, and the build renames the other symbols of the
// extra copies, so that no copy's inline code can stand in for another's.

#include "TarvishCore/Isolation/ExtractionKernel.h"

#include "TarvishCore/Isolation/SymmetricBlocks.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cstdint>

#ifndef TARVISH_EXTRACTION_KERNEL
#define TARVISH_EXTRACTION_KERNEL runBaseline
#endif

namespace tarvish {
namespace {

using Weights = ExtractionWeights;
using Index = Eigen::Index;
using Matrix = Eigen::MatrixXf; // column-major: a band's features, one column per frame
using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Stored = Eigen::Map<const RowMatrix>;
using StoredTranspose = Eigen::Map<const Matrix>;

constexpr float epsilon = 1.1920929e-7f;
// Frames per piece of the pass across bands: enough rows for efficient products, small enough to share
// the work out evenly.
constexpr Index framesPerPiece = 32;

Stored stored(const Weights::Matrix& m) { return Stored(m.values, m.rows, m.cols); }
// The transpose of a stored matrix, read in place.
StoredTranspose transposed(const Weights::Matrix& m) { return StoredTranspose(m.values, m.cols, m.rows); }
Eigen::Map<const Eigen::VectorXf> column(std::span<const float> v) {
    return Eigen::Map<const Eigen::VectorXf>(v.data(), static_cast<Index>(v.size()));
}
Eigen::Map<const Eigen::RowVectorXf> row(std::span<const float> v) {
    return Eigen::Map<const Eigen::RowVectorXf>(v.data(), static_cast<Index>(v.size()));
}

// Mean and 1 / sqrt(population variance + eps) over a whole matrix.
struct Moments {
    float mean = 0, scale = 1;
};

template <class Values>
Moments momentsOf(const Values& x) {
    const float mean = x.mean();
    return {mean, 1.0f / std::sqrt((x.array() - mean).square().mean() + epsilon)};
}

// (x - mean) * scale, then the per-feature scale and shift of `norm`.
template <class Values>
Matrix normalized(const Values& x, const Weights::Norm& norm) {
    const Moments m = momentsOf(x);
    return (((x.array() - m.mean) * m.scale).colwise() * column(norm.scale).array()).colwise() +
           column(norm.shift).array();
}

using Packet = Eigen::internal::packet_traits<float>::type;
constexpr Index lanes = Eigen::internal::packet_traits<float>::size;

// A run of up to `lanes` floats as one packet; a short run, at the end of a row, is padded with zeros.
Packet loadRun(const float* from, Index width) {
    if (width == lanes) return Eigen::internal::ploadu<Packet>(from);
    alignas(Packet) float padded[lanes] = {};
    std::copy_n(from, width, padded);
    return Eigen::internal::pload<Packet>(padded);
}

void storeRun(float* to, const Packet& values, Index width) {
    if (width == lanes) return Eigen::internal::pstoreu(to, values);
    alignas(Packet) float run[lanes];
    Eigen::internal::pstore(run, values);
    std::copy_n(run, width, to);
}

// The recurrent weights (4H × H), rearranged once per pass into the order a step reads them: for each
// run of `lanes` hidden units and each of the H inputs, the weights of those units' four gates, one
// packet per gate. Eigen's own product would rearrange them again at every step.
class PackedRecurrentWeights {
public:
    PackedRecurrentWeights(const Weights::Matrix& whh, Index hidden)
        : hidden_(hidden), runLength_(4 * lanes * hidden),
          values_(static_cast<std::size_t>((hidden + lanes - 1) / lanes * runLength_), 0.0f) {
        for (Index unit = 0; unit < hidden; ++unit)
            for (Index gate = 0; gate < 4; ++gate) {
                const float* weights = whh.values + (gate * hidden + unit) * hidden;
                float* packed = values_.data() + unit / lanes * runLength_ + gate * lanes + unit % lanes;
                for (Index k = 0; k < hidden; ++k) packed[k * 4 * lanes] = weights[k];
            }
    }

    Index hidden() const { return hidden_; }
    // The weights of the run of hidden units starting at `unit`, a multiple of `lanes`.
    const float* run(Index unit) const { return values_.data() + unit / lanes * runLength_; }

private:
    Index hidden_, runLength_;
    std::vector<float> values_;
};

// Both directions' packed recurrent weights, forward first, for one pass.
using PackedDirections = std::array<PackedRecurrentWeights, 2>;

PackedDirections packedDirections(const Weights::Recurrent& rnn, Index hidden) {
    return {PackedRecurrentWeights(rnn.forward.whh, hidden), PackedRecurrentWeights(rnn.backward.whh, hidden)};
}

// One LSTM direction advancing a batch of sequences step by step; gates in the order input, forget,
// cell candidate, output. A step takes a few sequences and one run of hidden units at a time: their
// gates are summed and applied in registers, while that run's packed weights stay in the first-level
// cache for every sequence of the batch. The state is reused from step to step, so no step allocates.
class Recurrence {
public:
    Recurrence(Index batch, const PackedRecurrentWeights& whh)
        : h(RowMatrix::Zero(batch, whh.hidden())), whh_(whh), c_(h), previous_(h) {}

    // `inputs`: this step's projected inputs, batch rows of 4H, one after the other.
    void step(const float* inputs) {
        h.swap(previous_);
        const Index batch = h.rows(), hidden = h.cols();
        for (Index unit = 0; unit < hidden; unit += lanes) {
            Index first = 0;
            for (; first + sequencesPerTile <= batch; first += sequencesPerTile)
                tile<sequencesPerTile>(inputs, first, unit);
            lastTile<sequencesPerTile - 1>(inputs, first, unit, batch - first);
        }
    }

    RowMatrix h;

private:
    // Four gates of three sequences, twelve sums, keep both multiply-add units busy and leave registers
    // for the weights where there are sixteen; with thirty-two, six sequences halve how often a run's
    // weights, too large for the first-level cache at sixteen lanes, are read again.
    static constexpr int sequencesPerTile = lanes >= 16 ? 6 : 3;

    // The batch's last, smaller tile of `sequences` or fewer sequences.
    template <int sequences>
    void lastTile(const float* inputs, Index first, Index unit, Index remaining) {
        if constexpr (sequences > 0) {
            if (remaining == sequences) return tile<sequences>(inputs, first, unit);
            lastTile<sequences - 1>(inputs, first, unit, remaining);
        }
    }

    template <int sequences>
    void tile(const float* inputs, Index first, Index unit) {
        using namespace Eigen::internal;
        const Index hidden = h.cols(), width = std::min(lanes, hidden - unit);
        // The loops over sequences and gates are unrolled so that the sums live in registers.
        Packet sums[sequences][4];
#pragma GCC unroll 8
        for (int j = 0; j < sequences; ++j)
#pragma GCC unroll 4
            for (int gate = 0; gate < 4; ++gate)
                sums[j][gate] = loadRun(inputs + (first + j) * 4 * hidden + gate * hidden + unit, width);
        const float* previous = previous_.data() + first * hidden;
        const float* weights = whh_.run(unit);
        for (Index k = 0; k < hidden; ++k, weights += 4 * lanes)
#pragma GCC unroll 4
            for (int gate = 0; gate < 4; ++gate) {
                const Packet w = ploadu<Packet>(weights + gate * lanes);
#pragma GCC unroll 8
                for (int j = 0; j < sequences; ++j)
                    sums[j][gate] = pmadd(pset1<Packet>(previous[j * hidden + k]), w, sums[j][gate]);
            }
        const scalar_logistic_op<float> logistic;
#pragma GCC unroll 8
        for (int j = 0; j < sequences; ++j) {
            float* cell = c_.data() + (first + j) * hidden + unit;
            const Packet c = padd(pmul(logistic.packetOp(sums[j][1]), loadRun(cell, width)),
                                  pmul(logistic.packetOp(sums[j][0]), ptanh(sums[j][2])));
            storeRun(cell, c, width);
            storeRun(h.data() + (first + j) * hidden + unit, pmul(logistic.packetOp(sums[j][3]), ptanh(c)), width);
        }
    }

    const PackedRecurrentWeights& whh_;
    RowMatrix c_, previous_;
};

// Working space of one member of the team, reused by every piece it takes.
struct Scratch {
    RowMatrix inputs, projected, outputsF, outputsB, added;

    void reserve(Index rows, Index width, Index hidden) {
        inputs.resize(rows, width);
        projected.resize(rows, 4 * hidden);
        outputsF.resize(rows, hidden);
        outputsB.resize(rows, hidden);
        added.resize(rows, width);
    }
};

class Network {
public:
    explicit Network(const ExtractionKernel::Call& call)
        : w_(call.weights), team_(call.team), bandCount_(static_cast<Index>(w_.bands.size())), d_(w_.width),
          h_(w_.hidden) {}

    std::vector<float> run(std::span<const float> x, std::span<const float> embedding, int blockFrames) {
        const Index n = static_cast<Index>(x.size());
        frames_ = n / Weights::hop + 1;
        analyse(x);
        splitBands(embedding);
        const std::vector<std::int64_t> blocks =
            blockFrames > 0 ? symmetricBlocks(frames_, blockFrames) : std::vector<std::int64_t>{frames_};
        blockStarts_ = {0};
        for (std::int64_t length : blocks) blockStarts_.push_back(blockStarts_.back() + length);
        const Index longest = *std::max_element(blocks.begin(), blocks.end());
        slices_ = std::clamp<Index>(team_.members() / 2, 1, bandCount_);
        const Index sliceBands = (bandCount_ + slices_ - 1) / slices_;
        scratch_.resize(static_cast<std::size_t>(team_.members()));
        for (Scratch& scratch : scratch_)
            scratch.reserve(std::max(longest * sliceBands, bandCount_ * std::min(framesPerPiece, frames_)), d_, h_);
        for (int l = 0; l < Weights::layers; ++l) {
            overFrames(w_.overFrames[static_cast<std::size_t>(l)]);
            acrossBands(w_.acrossBands[static_cast<std::size_t>(l)]);
        }
        scratch_.clear();
        mask();
        return synthesise(n);
    }

private:
    // Reflect-padded 512-sample frames every 128 samples, through the windowed real DFT: re, im 257 × F.
    void analyse(std::span<const float> x) {
        const Index n = static_cast<Index>(x.size());
        std::vector<float> padded(static_cast<std::size_t>(n + Weights::fftSize));
        for (Index j = 0; j < 256; ++j) {
            padded[static_cast<std::size_t>(j)] = x[static_cast<std::size_t>(256 - j)];
            padded[static_cast<std::size_t>(n + 256 + j)] = x[static_cast<std::size_t>(n - 2 - j)];
        }
        std::copy(x.begin(), x.end(), padded.begin() + 256);
        // Overlapping frames read in place: column t starts 128 samples after column t - 1.
        const Eigen::Map<const Matrix, 0, Eigen::OuterStride<>> framed(padded.data(), Weights::fftSize, frames_,
                                                                       Eigen::OuterStride<>(Weights::hop));
        const Stored kc(w_.kc.data(), Weights::bins, Weights::fftSize), ks(w_.ks.data(), Weights::bins, Weights::fftSize);
        re_.noalias() = kc * framed;
        im_.noalias() = ks * framed;
    }

    // Each band's real and imaginary rows, normalised and projected to D features, scaled by the speaker.
    void splitBands(std::span<const float> embedding) {
        Eigen::VectorXf speaker = column(w_.fuseBias);
        const Index e = std::min<Index>(w_.fuse.cols, static_cast<Index>(embedding.size()));
        speaker.noalias() += stored(w_.fuse).leftCols(e) * column(embedding.first(static_cast<std::size_t>(e)));
        y_.assign(static_cast<std::size_t>(bandCount_), Matrix());
        team_.forEach(static_cast<int>(bandCount_), [&](int k, int) {
            const Weights::Band& band = w_.bands[static_cast<std::size_t>(k)];
            Matrix z(2 * band.width, frames_);
            z.topRows(band.width) = re_.middleRows(band.first, band.width);
            z.bottomRows(band.width) = im_.middleRows(band.first, band.width);
            Matrix& y = y_[static_cast<std::size_t>(k)];
            y.noalias() = stored(band.projection) * normalized(z, band.norm);
            y.colwise() += column(band.bias);
            y.array().colwise() *= speaker.array();
        });
    }

    // The residual bidirectional LSTM over frames within each band, the bands forming the batch. Each
    // piece runs one direction for a slice of bands, block by block, and keeps that direction's share of
    // the output projection; the shares are added once both directions are through.
    void overFrames(const Weights::Recurrent& rnn) {
        std::vector<Moments> moments(static_cast<std::size_t>(bandCount_));
        for (Index k = 0; k < bandCount_; ++k) moments[static_cast<std::size_t>(k)] = momentsOf(y_[static_cast<std::size_t>(k)]);
        std::vector<Matrix> shares[2];
        for (auto& share : shares) share.assign(static_cast<std::size_t>(bandCount_), Matrix(d_, frames_));
        const PackedDirections whh = packedDirections(rnn, h_);
        team_.forEach(static_cast<int>(2 * slices_), [&](int piece, int member) {
            const bool forward = piece % 2 == 0;
            const Index slice = piece / 2, sliceBands = (bandCount_ + slices_ - 1) / slices_;
            const Index first = slice * sliceBands, count = std::min(sliceBands, bandCount_ - first);
            if (count > 0)
                overFramesSlice(rnn, forward, whh[forward ? 0 : 1], first, count, moments, shares[forward ? 0 : 1],
                                member);
        });
        team_.forEach(static_cast<int>(bandCount_), [&](int k, int) {
            const auto at = static_cast<std::size_t>(k);
            y_[at] += shares[0][at] + shares[1][at];
            y_[at].colwise() += column(rnn.projectionBias);
        });
    }

    void overFramesSlice(const Weights::Recurrent& rnn, bool forward, const PackedRecurrentWeights& whh, Index first,
                         Index count, const std::vector<Moments>& moments, std::vector<Matrix>& share, int member) {
        const Weights::Lstm& lstm = forward ? rnn.forward : rnn.backward;
        const StoredTranspose wihT = transposed(lstm.wih);
        const auto projectionT = transposed(rnn.projection).middleRows(forward ? 0 : h_, h_); // H × D
        const auto normScale = row(rnn.norm.scale).array(), normShift = row(rnn.norm.shift).array();
        Scratch& s = scratch_[static_cast<std::size_t>(member)];
        Recurrence state(count, whh);
        const auto blockCount = static_cast<Index>(blockStarts_.size()) - 1;
        for (Index u = 0; u < blockCount; ++u) {
            const auto block = static_cast<std::size_t>(forward ? u : blockCount - 1 - u);
            const Index start = blockStarts_[block], length = blockStarts_[block + 1] - start, rows = length * count;
            // Row t * count + j holds frame start + t of band first + j.
            for (Index t = 0; t < length; ++t)
                for (Index j = 0; j < count; ++j) {
                    const auto k = static_cast<std::size_t>(first + j);
                    s.inputs.row(t * count + j) =
                        (y_[k].col(start + t).transpose().array() - moments[k].mean) * moments[k].scale * normScale +
                        normShift;
                }
            s.projected.topRows(rows).noalias() = s.inputs.topRows(rows) * wihT;
            s.projected.topRows(rows).rowwise() += row(lstm.bias);
            for (Index i = 0; i < length; ++i) {
                const Index t = forward ? i : length - 1 - i;
                state.step(s.projected.row(t * count).data());
                s.outputsF.middleRows(t * count, count) = state.h;
            }
            s.added.topRows(rows).noalias() = s.outputsF.topRows(rows) * projectionT;
            for (Index t = 0; t < length; ++t)
                for (Index j = 0; j < count; ++j)
                    share[static_cast<std::size_t>(first + j)].col(start + t) = s.added.row(t * count + j).transpose();
        }
    }

    // The residual bidirectional LSTM over the bands within each frame, the frames forming the batch and
    // each frame normalised over all its bands' features. Frames are independent, so each piece takes a
    // run of frames through both directions and adds its result in place.
    void acrossBands(const Weights::Recurrent& rnn) {
        const Index pieces = (frames_ + framesPerPiece - 1) / framesPerPiece;
        const PackedDirections whh = packedDirections(rnn, h_);
        team_.forEach(static_cast<int>(pieces), [&](int piece, int member) {
            const Index start = piece * framesPerPiece;
            acrossBandsRun(rnn, whh, start, std::min(framesPerPiece, frames_ - start), member);
        });
    }

    void acrossBandsRun(const Weights::Recurrent& rnn, const PackedDirections& whh, Index start, Index count,
                        int member) {
        Scratch& s = scratch_[static_cast<std::size_t>(member)];
        const Index rows = bandCount_ * count;
        const auto normScale = row(rnn.norm.scale).array(), normShift = row(rnn.norm.shift).array();
        // Row k * count + j holds band k of frame start + j.
        for (Index j = 0; j < count; ++j) {
            double sum = 0;
            for (const Matrix& y : y_) sum += y.col(start + j).sum();
            const auto mean = static_cast<float>(sum / static_cast<double>(d_ * bandCount_));
            double squares = 0;
            for (const Matrix& y : y_) squares += (y.col(start + j).array() - mean).square().sum();
            const float scale = 1.0f / std::sqrt(static_cast<float>(squares / static_cast<double>(d_ * bandCount_)) + epsilon);
            for (Index k = 0; k < bandCount_; ++k)
                s.inputs.row(k * count + j) =
                    (y_[static_cast<std::size_t>(k)].col(start + j).transpose().array() - mean) * scale * normScale +
                    normShift;
        }
        const auto directions = {std::pair{&rnn.forward, true}, std::pair{&rnn.backward, false}};
        for (const auto& [lstm, forward] : directions) {
            RowMatrix& outputs = forward ? s.outputsF : s.outputsB;
            s.projected.topRows(rows).noalias() = s.inputs.topRows(rows) * transposed(lstm->wih);
            s.projected.topRows(rows).rowwise() += row(lstm->bias);
            Recurrence state(count, whh[forward ? 0 : 1]);
            for (Index i = 0; i < bandCount_; ++i) {
                const Index k = forward ? i : bandCount_ - 1 - i;
                state.step(s.projected.row(k * count).data());
                outputs.middleRows(k * count, count) = state.h;
            }
        }
        const StoredTranspose projectionT = transposed(rnn.projection); // 2H × D
        s.added.topRows(rows).noalias() = s.outputsF.topRows(rows) * projectionT.topRows(h_);
        s.added.topRows(rows).noalias() += s.outputsB.topRows(rows) * projectionT.bottomRows(h_);
        s.added.topRows(rows).rowwise() += row(rnn.projectionBias);
        for (Index k = 0; k < bandCount_; ++k)
            for (Index j = 0; j < count; ++j)
                y_[static_cast<std::size_t>(k)].col(start + j) += s.added.row(k * count + j).transpose();
    }

    // Each band's head predicts a complex mask (a gated linear unit over its four row groups) that is
    // applied to the band's input spectrum.
    void mask() {
        outRe_.resize(Weights::bins, frames_);
        outIm_.resize(Weights::bins, frames_);
        team_.forEach(static_cast<int>(bandCount_), [&](int k, int) {
            const Weights::Band& band = w_.bands[static_cast<std::size_t>(k)];
            const Weights::MaskHead& head = w_.heads[static_cast<std::size_t>(k)];
            Matrix h1 = stored(head.c1) * normalized(y_[static_cast<std::size_t>(k)], head.norm);
            h1 = (h1.colwise() + column(head.b1)).array().tanh();
            Matrix h2 = stored(head.c2) * h1;
            h2 = (h2.colwise() + column(head.b2)).array().tanh();
            Matrix m = stored(head.c3) * h2;
            m.colwise() += column(head.b3);
            const Index s = band.width;
            const Matrix maskRe = m.topRows(s).array() * m.middleRows(2 * s, s).array().logistic();
            const Matrix maskIm = m.middleRows(s, s).array() * m.middleRows(3 * s, s).array().logistic();
            const auto bandRe = re_.middleRows(band.first, s).array(), bandIm = im_.middleRows(band.first, s).array();
            outRe_.middleRows(band.first, s) = bandRe * maskRe.array() - bandIm * maskIm.array();
            outIm_.middleRows(band.first, s) = bandRe * maskIm.array() + bandIm * maskRe.array();
        });
        y_.clear();
    }

    // Windowed inverse DFT of every frame, overlap-added and divided by the summed squared window.
    std::vector<float> synthesise(Index n) const {
        const Stored ic(w_.ic.data(), Weights::bins, Weights::fftSize), is(w_.is.data(), Weights::bins, Weights::fftSize);
        Matrix frames(Weights::fftSize, frames_);
        frames.noalias() = ic.transpose() * outRe_;
        frames.noalias() += is.transpose() * outIm_;
        std::vector<float> sum(static_cast<std::size_t>((frames_ - 1) * Weights::hop + Weights::fftSize), 0.0f);
        std::vector<float> weight(sum.size(), 0.0f);
        for (Index t = 0; t < frames_; ++t)
            for (Index j = 0; j < Weights::fftSize; ++j) {
                const auto at = static_cast<std::size_t>(t * Weights::hop + j);
                sum[at] += frames(j, t);
                weight[at] += w_.win2[static_cast<std::size_t>(j)];
            }
        std::vector<float> output(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < output.size(); ++i) {
            const float s = weight[i + 256];
            output[i] = sum[i + 256] / (s > 1e-11f ? s : 1e-11f);
        }
        return output;
    }

    const Weights& w_;
    WorkerTeam& team_;
    const Index bandCount_, d_, h_;
    Index frames_ = 0, slices_ = 1;
    std::vector<Index> blockStarts_; // first frame of each time block, then the frame count
    Matrix re_, im_, outRe_, outIm_; // 257 × F
    std::vector<Matrix> y_;          // per band, D × F
    std::vector<Scratch> scratch_;   // per team member
};

} // namespace

std::vector<float> extraction::TARVISH_EXTRACTION_KERNEL(const ExtractionKernel::Call& call) {
    return Network(call).run(call.samples, call.embedding, call.blockFrames);
}

} // namespace tarvish
