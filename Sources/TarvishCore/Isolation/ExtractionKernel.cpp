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

constexpr float epsilon = 1.1920929e-7f;
// Frames per piece of the pass across bands: enough rows for efficient products, small enough to share
// the work out evenly.
constexpr Index framesPerPiece = 32;

Stored stored(const Weights::Matrix& m) { return Stored(m.values, m.rows, m.cols); }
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
// Floats on the vector width's own boundaries: a packet load across two cache lines costs the tiles
// a second access, and a large block from the system allocator starts 16 bytes past one.
using AlignedFloats = std::vector<float, Eigen::aligned_allocator<float>>;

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

// The sum 1.5 · 2^23 + 127 + t rounds t to a whole number m and leaves m + 127, the exponent field of
// 2^m, in its low bits (for |m| < 127).
constexpr float exponentShifter = 12582912.0f + 127.0f;

// y · 2^m, m the whole number that `shifted` (exponentShifter + m) holds.
template <class Values>
Values timesPowerOfTwo(const Values& y, const Values& m, const Values& shifted) {
    using namespace Eigen::internal;
#ifdef EIGEN_VECTORIZE_AVX512
    (void)shifted;
    return _mm512_scalef_ps(y, m);
#else
    (void)m;
    using Integers = typename unpacket_traits<Values>::integer_packet;
    return pmul(y, preinterpret<Values>(plogical_shift_left<23>(preinterpret<Integers>(shifted))));
#endif
}

// 1 / x for x >= 1. From the processor's reciprocal estimate (14 or 12 bits), one Newton step gives
// all or nearly all of a float's 24 bits, at a fraction of a division's cost.
[[gnu::always_inline]] inline Packet reciprocal(const Packet& x) {
    using namespace Eigen::internal;
    const Packet one = pset1<Packet>(1.0f);
#if defined(EIGEN_VECTORIZE_AVX512)
    const Packet estimate = _mm512_rcp14_ps(x);
    return pmadd(estimate, _mm512_fnmadd_ps(x, estimate, one), estimate);
#elif defined(EIGEN_VECTORIZE_AVX) && defined(EIGEN_VECTORIZE_FMA)
    const Packet estimate = _mm256_rcp_ps(x);
    return pmadd(estimate, _mm256_fnmadd_ps(x, estimate, one), estimate);
#else
    return pdiv(one, x);
#endif
}

// e^x to within a few units in the last place, for x clamped to ±87 where e^x and its reciprocal stay
// normal: the gates' own functions, inlined so that they run in registers beside the gate sums.
[[gnu::always_inline]] inline Packet exponential(Packet x) {
    using namespace Eigen::internal;
    x = pmin(pmax(x, pset1<Packet>(-87.0f)), pset1<Packet>(87.0f));
    // x = m ln 2 + r, |r| <= ln 2 / 2, with ln 2 split in two so that r keeps its precision.
    const Packet shifted = pmadd(x, pset1<Packet>(1.44269504088896341f), pset1<Packet>(exponentShifter));
    const Packet m = psub(shifted, pset1<Packet>(exponentShifter));
    Packet r = pmadd(m, pset1<Packet>(-0.693359375f), x);
    r = pmadd(m, pset1<Packet>(2.12194440e-4f), r);
    Packet y = pset1<Packet>(1.9875691500e-4f);
    y = pmadd(y, r, pset1<Packet>(1.3981999507e-3f));
    y = pmadd(y, r, pset1<Packet>(8.3334519073e-3f));
    y = pmadd(y, r, pset1<Packet>(4.1665795894e-2f));
    y = pmadd(y, r, pset1<Packet>(1.6666665459e-1f));
    y = pmadd(y, r, pset1<Packet>(5.0000001201e-1f));
    y = pmadd(y, pmul(r, r), padd(r, pset1<Packet>(1.0f)));
    return timesPowerOfTwo(y, m, shifted);
}

[[gnu::always_inline]] inline Packet logistic(const Packet& x) {
    using namespace Eigen::internal;
    return reciprocal(padd(pset1<Packet>(1.0f), exponential(pnegate(x))));
}

// tanh x = 2 logistic(2x) - 1
[[gnu::always_inline]] inline Packet hyperbolicTangent(const Packet& x) {
    using namespace Eigen::internal;
    return pmadd(pset1<Packet>(2.0f), logistic(padd(x, x)), pset1<Packet>(-1.0f));
}

// Weights packed for TileProduct: for each run of 4 × `lanes` outputs, for each input, the run's weights
// of that input, four packets; and the run's biases in the same order.
struct PackedRuns {
    PackedRuns(Index runs, Index inputs)
        : inputs(inputs), weights(static_cast<std::size_t>(runs * inputs * 4 * lanes), 0.0f),
          bias(static_cast<std::size_t>(runs * 4 * lanes), 0.0f) {}

    // Output `at` (below 4 × lanes) of run `run`, from input `offset` on, takes `count` values of `row`
    // of `matrix` from column `first` on.
    void set(Index run, Index at, const Weights::Matrix& matrix, Index row, Index first, Index count, Index offset) {
        float* packed = weights.data() + (run * inputs + offset) * 4 * lanes + at;
        for (Index k = 0; k < count; ++k) packed[k * 4 * lanes] = matrix.values[row * matrix.cols + first + k];
    }

    const float* run(Index index) const { return weights.data() + index * inputs * 4 * lanes; }
    const float* biasOf(Index index) const { return bias.data() + index * 4 * lanes; }

    Index inputs;
    AlignedFloats weights, bias;
};

// One LSTM direction's weights, rearranged once per pass into the order a step reads them: for each run
// of `lanes` hidden units, for each of the step's inputs (the input features, then the previous hidden
// state), those units' four gate weights, one packet per gate. The input product is part of every step,
// so a step needs no product computed ahead for it.
class PackedLstm {
public:
    PackedLstm(const Weights::Lstm& lstm, Index inputs, Index hidden)
        : inputs_(inputs), hidden_(hidden), packed_((hidden + lanes - 1) / lanes, inputs + hidden) {
        for (Index unit = 0; unit < hidden; ++unit)
            for (Index gate = 0; gate < 4; ++gate) {
                const Index at = gate * lanes + unit % lanes, row = gate * hidden + unit;
                packed_.set(unit / lanes, at, lstm.wih, row, 0, inputs, 0);
                packed_.set(unit / lanes, at, lstm.whh, row, 0, hidden, inputs);
                packed_.bias[static_cast<std::size_t>(unit / lanes * 4 * lanes + at)] =
                    lstm.bias[static_cast<std::size_t>(row)];
            }
    }

    Index inputs() const { return inputs_; }
    Index hidden() const { return hidden_; }
    // The weights and biases of the run of hidden units starting at `unit`, a multiple of `lanes`.
    const float* weights(Index unit) const { return packed_.run(unit / lanes); }
    const float* bias(Index unit) const { return packed_.biasOf(unit / lanes); }

private:
    Index inputs_, hidden_;
    PackedRuns packed_;
};

// Both directions' packed weights, forward first, for one pass.
using PackedDirections = std::array<PackedLstm, 2>;

PackedDirections packedDirections(const Weights::Recurrent& rnn, Index inputs, Index hidden) {
    return {PackedLstm(rnn.forward, inputs, hidden), PackedLstm(rnn.backward, inputs, hidden)};
}

// One direction's half of a recurrent layer's output projection (D × 2H), packed by runs of outputs; the
// forward half carries the projection's bias.
class PackedProjection {
public:
    PackedProjection(const Weights::Recurrent& rnn, bool forward)
        : outputs_(rnn.projection.rows), packed_((outputs_ + 4 * lanes - 1) / (4 * lanes), rnn.projection.cols / 2) {
        const Index hidden = packed_.inputs;
        for (Index row = 0; row < outputs_; ++row) {
            packed_.set(row / (4 * lanes), row % (4 * lanes), rnn.projection, row, forward ? 0 : hidden, hidden, 0);
            if (forward) packed_.bias[static_cast<std::size_t>(row)] = rnn.projectionBias[static_cast<std::size_t>(row)];
        }
    }

    Index outputs() const { return outputs_; }
    Index runs() const { return (outputs_ + 4 * lanes - 1) / (4 * lanes); }
    Index inputs() const { return packed_.inputs; }
    const float* weights(Index run) const { return packed_.run(run); }
    const float* bias(Index run) const { return packed_.biasOf(run); }

private:
    Index outputs_;
    PackedRuns packed_;
};

// The products of a batch of rows of inputs with PackedRuns weights, one run of 4 × `lanes` outputs at a
// time. The sums of a few rows and packets are built in registers, over one chunk of the inputs after
// another, so that the chunk's weights stay in the first-level cache for every row of the batch.
class TileProduct {
public:
    explicit TileProduct(Index batch) : batch_(batch), sums_(static_cast<std::size_t>(batch * 4 * lanes)) {}

    // Adds the products of `width` inputs per row (rows `stride` apart) with a run's `weights` to the
    // sums, which start from `start` (4 × lanes values) when it is given.
    // `following`, when given, is the weights of the call after this one, `followingWidth` inputs wide.
    void accumulate(const float* source, Index width, Index stride, const float* weights, const float* start,
                    const float* following = nullptr, Index followingWidth = 0) {
        // A last tile of one or two rows would leave the multiply-add units waiting: it and the full tile
        // before it are split in two more even ones.
        Index full = batch_ / rowsPerTile, rest = batch_ % rowsPerTile;
        if (full > 0 && rest > 0 && rest < 3) {
            --full;
            rest += rowsPerTile;
        }
        const Index rowTiles = full + (rest > rowsPerTile ? 2 : rest > 0 ? 1 : 0);
        const Index tilesPerChunk = rowTiles * (4 / packetsPerTile);
        for (Index from = 0; from < width; from += chunkInputs) {
            const Index length = std::min(chunkInputs, width - from);
            const Chunk chunk{source + from, stride, weights + from * 4 * lanes, length, from == 0 ? start : nullptr};
            // The next chunk's weights are fetched into the first-level cache during the last tiles of
            // this one, one line per input, so that its first tile does not wait on the second level.
            const bool last = from + chunkInputs >= width;
            next_ = last ? following : chunk.weights + length * 4 * lanes;
            const Index nextLength = last ? std::min(chunkInputs, followingWidth) : std::min(chunkInputs, width - from - length);
            nextLines_ = next_ ? nextLength * lanes / 4 : 0;
            const Index prefetchTiles = (nextLines_ + length - 1) / length;
            tile_ = 0;
            prefetchFrom_ = tilesPerChunk - std::min(prefetchTiles, tilesPerChunk - 1);
            Index first = 0;
            for (; first < full * rowsPerTile; first += rowsPerTile) tiles<rowsPerTile>(chunk, first);
            if (rest > rowsPerTile) {
                lastTiles<rowsPerTile - 1>(chunk, first, rest - rest / 2);
                first += rest - rest / 2;
                lastTiles<rowsPerTile - 1>(chunk, first, rest / 2);
            } else {
                lastTiles<rowsPerTile - 1>(chunk, first, rest);
            }
        }
    }

    // Row j's 4 × lanes sums.
    const float* sums(Index j) const { return sums_.data() + j * 4 * lanes; }

private:
    // Rows and packets per tile: their sums, the weight packets and one broadcast input fill the vector
    // registers without spilling, and keep both multiply-add units busy.
    static constexpr int rowsPerTile = 6;
    static constexpr int packetsPerTile = lanes >= 16 ? 4 : 2;
    // Inputs per chunk: 16 KiB of packed weights at eight lanes, 32 KiB at sixteen, which the
    // first-level cache keeps beside the inputs the broadcasts read; at sixteen lanes half as many
    // inputs were measurably slower, for the tiles' more frequent starts and ends.
    static constexpr Index chunkInputs = 128;

    struct Chunk {
        const float* source; // the first row's first input of the chunk
        Index stride;        // from one row's inputs to the next
        const float* weights;
        Index length;
        const float* start; // where the sums start, or null to go on from the sums so far
    };

    template <int rows>
    void lastTiles(const Chunk& chunk, Index first, Index remaining) {
        if constexpr (rows > 0) {
            if (remaining == rows) return tiles<rows>(chunk, first);
            lastTiles<rows - 1>(chunk, first, remaining);
        }
    }

    template <int rows>
    void tiles(const Chunk& chunk, Index first) {
        for (int packet = 0; packet < 4; packet += packetsPerTile) tile<rows>(chunk, first, packet);
    }

    template <int rows>
    void tile(const Chunk& chunk, Index first, int firstPacket) {
        using namespace Eigen::internal;
        float* out = sums_.data() + first * 4 * lanes + firstPacket * lanes;
        // The loops over rows and packets are unrolled so that the sums live in registers.
        Packet sums[rows][packetsPerTile];
#pragma GCC unroll 8
        for (int j = 0; j < rows; ++j)
#pragma GCC unroll 4
            for (int p = 0; p < packetsPerTile; ++p)
                sums[j][p] = ploadu<Packet>(chunk.start ? chunk.start + (firstPacket + p) * lanes : out + j * 4 * lanes + p * lanes);
        const float* source = chunk.source + first * chunk.stride;
        const float* weights = chunk.weights + firstPacket * lanes;
        const Index line = (tile_++ - prefetchFrom_) * chunk.length;
        const char* prefetch = nullptr;
        Index prefetchCount = 0;
        if (line >= 0 && line < nextLines_) {
            prefetch = reinterpret_cast<const char*>(next_) + line * 64;
            prefetchCount = std::min(chunk.length, nextLines_ - line);
        }
        for (Index k = 0; k < chunk.length; ++k, weights += 4 * lanes) {
            if (k < prefetchCount) __builtin_prefetch(prefetch + k * 64, 0, 3);
            Packet w[packetsPerTile];
#pragma GCC unroll 4
            for (int p = 0; p < packetsPerTile; ++p) w[p] = ploadu<Packet>(weights + p * lanes);
#pragma GCC unroll 8
            for (int j = 0; j < rows; ++j) {
                const Packet input = pset1<Packet>(source[j * chunk.stride + k]);
#pragma GCC unroll 4
                for (int p = 0; p < packetsPerTile; ++p) sums[j][p] = pmadd(input, w[p], sums[j][p]);
            }
        }
#pragma GCC unroll 8
        for (int j = 0; j < rows; ++j)
#pragma GCC unroll 4
            for (int p = 0; p < packetsPerTile; ++p) pstoreu(out + j * 4 * lanes + p * lanes, sums[j][p]);
    }

    Index batch_;
    AlignedFloats sums_;
    const float* next_ = nullptr;
    Index nextLines_ = 0, tile_ = 0, prefetchFrom_ = 0;
};

using PackedProjections = std::array<PackedProjection, 2>;

PackedProjections packedProjections(const Weights::Recurrent& rnn) {
    return {PackedProjection(rnn, true), PackedProjection(rnn, false)};
}

// Adds the projection of a batch of rows of hidden state (H apart) to `sums`, for run `run` of the
// outputs; the sums start afresh (from the bias) where `fresh`. Returns how many of the run's outputs
// there are.
Index project(TileProduct& sums, const PackedProjection& projection, Index run, const float* hidden, bool fresh) {
    const Index hiddenSize = projection.inputs();
    sums.accumulate(hidden, hiddenSize, hiddenSize, projection.weights(run), fresh ? projection.bias(run) : nullptr);
    return std::min(4 * lanes, projection.outputs() - run * 4 * lanes);
}

// One LSTM direction advancing a batch of sequences step by step; gates in the order input, forget,
// cell candidate, output. A step takes one run of hidden units at a time: its gate sums for the whole
// batch come from a TileProduct, then the gates are applied. The state is reused from step to step, so
// no step allocates.
class Recurrence {
public:
    Recurrence(Index batch, const PackedLstm& weights)
        : w_(weights), batch_(batch), c_(static_cast<std::size_t>(batch * weights.hidden()), 0.0f), kept_(c_),
          gates_(batch), previous_(kept_.data()) {}

    // `inputs`: this step's batch rows of input features; `h`: where its batch rows of hidden state go.
    void step(const float* inputs, float* h) {
        const Index hidden = w_.hidden(), width = w_.inputs();
        for (Index unit = 0; unit < hidden; unit += lanes) {
            const float* weights = w_.weights(unit);
            gates_.accumulate(inputs, width, width, weights, w_.bias(unit), weights + 4 * lanes * width, hidden);
            gates_.accumulate(previous_, hidden, hidden, weights + 4 * lanes * width, nullptr,
                              unit + lanes < hidden ? w_.weights(unit + lanes) : nullptr, width);
            activate(unit, h);
        }
        previous_ = h;
    }

    // Copies the last step's hidden state aside, for when the rows it was written to are reused.
    void keep() {
        std::copy_n(previous_, kept_.size(), kept_.data());
        previous_ = kept_.data();
    }

private:
    // The run's gates applied for every sequence: the new cell state, and the hidden state into `h`.
    void activate(Index unit, float* h) {
        using namespace Eigen::internal;
        const Index hidden = w_.hidden(), width = std::min(lanes, hidden - unit);
        for (Index j = 0; j < batch_; ++j) {
            const float* sums = gates_.sums(j);
            float* cell = c_.data() + j * hidden + unit;
            const Packet c = pmadd(logistic(ploadu<Packet>(sums + lanes)), loadRun(cell, width),
                                   pmul(logistic(ploadu<Packet>(sums)), hyperbolicTangent(ploadu<Packet>(sums + 2 * lanes))));
            storeRun(cell, c, width);
            storeRun(h + j * hidden + unit, pmul(logistic(ploadu<Packet>(sums + 3 * lanes)), hyperbolicTangent(c)), width);
        }
    }

    const PackedLstm& w_;
    Index batch_;
    std::vector<float> c_, kept_;
    TileProduct gates_;
    const float* previous_;
};

// Working space of one member of the team, reused by every piece it takes.
struct Scratch {
    RowMatrix inputs, outputsF, outputsB;

    void reserve(Index rows, Index width, Index hidden) {
        inputs.resize(rows, width);
        outputsF.resize(rows, hidden);
        outputsB.resize(rows, hidden);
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
        const PackedDirections lstms = packedDirections(rnn, d_, h_);
        const PackedProjections projections = packedProjections(rnn);
        team_.forEach(static_cast<int>(2 * slices_), [&](int piece, int member) {
            const bool forward = piece % 2 == 0;
            const Index slice = piece / 2, sliceBands = (bandCount_ + slices_ - 1) / slices_;
            const Index first = slice * sliceBands, count = std::min(sliceBands, bandCount_ - first);
            if (count > 0)
                overFramesSlice(rnn, forward, lstms[forward ? 0 : 1], projections[forward ? 0 : 1], first, count,
                                moments, shares[forward ? 0 : 1], member);
        });
        team_.forEach(static_cast<int>(bandCount_), [&](int k, int) {
            const auto at = static_cast<std::size_t>(k);
            y_[at] += shares[0][at] + shares[1][at];
        });
    }

    void overFramesSlice(const Weights::Recurrent& rnn, bool forward, const PackedLstm& lstm,
                         const PackedProjection& projection, Index first, Index count,
                         const std::vector<Moments>& moments, std::vector<Matrix>& share, int member) {
        const auto normScale = row(rnn.norm.scale).array(), normShift = row(rnn.norm.shift).array();
        Scratch& s = scratch_[static_cast<std::size_t>(member)];
        Recurrence state(count, lstm);
        TileProduct projected(count);
        const auto blockCount = static_cast<Index>(blockStarts_.size()) - 1;
        for (Index u = 0; u < blockCount; ++u) {
            const auto block = static_cast<std::size_t>(forward ? u : blockCount - 1 - u);
            const Index start = blockStarts_[block], length = blockStarts_[block + 1] - start;
            // Row t * count + j holds frame start + t of band first + j.
            for (Index t = 0; t < length; ++t)
                for (Index j = 0; j < count; ++j) {
                    const auto k = static_cast<std::size_t>(first + j);
                    s.inputs.row(t * count + j) =
                        (y_[k].col(start + t).transpose().array() - moments[k].mean) * moments[k].scale * normScale +
                        normShift;
                }
            // Each step's projection follows it, while its hidden state is in the first-level cache.
            for (Index i = 0; i < length; ++i) {
                const Index t = forward ? i : length - 1 - i;
                float* h = s.outputsF.row(t * count).data();
                state.step(s.inputs.row(t * count).data(), h);
                for (Index run = 0; run < projection.runs(); ++run) {
                    const Index outputs = project(projected, projection, run, h, true);
                    for (Index j = 0; j < count; ++j)
                        std::copy_n(projected.sums(j), outputs,
                                    share[static_cast<std::size_t>(first + j)].col(start + t).data() + run * 4 * lanes);
                }
            }
            state.keep();
        }
    }

    // The residual bidirectional LSTM over the bands within each frame, the frames forming the batch and
    // each frame normalised over all its bands' features. Frames are independent, so each piece takes a
    // run of frames through both directions and adds its result in place.
    void acrossBands(const Weights::Recurrent& rnn) {
        const Index pieces = (frames_ + framesPerPiece - 1) / framesPerPiece;
        const PackedDirections lstms = packedDirections(rnn, d_, h_);
        const PackedProjections projections = packedProjections(rnn);
        team_.forEach(static_cast<int>(pieces), [&](int piece, int member) {
            const Index start = piece * framesPerPiece;
            acrossBandsRun(rnn, lstms, projections, start, std::min(framesPerPiece, frames_ - start), member);
        });
    }

    void acrossBandsRun(const Weights::Recurrent& rnn, const PackedDirections& lstms, const PackedProjections& projections, Index start, Index count,
                        int member) {
        Scratch& s = scratch_[static_cast<std::size_t>(member)];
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
        for (const bool forward : {true, false}) {
            RowMatrix& outputs = forward ? s.outputsF : s.outputsB;
            Recurrence state(count, lstms[forward ? 0 : 1]);
            for (Index i = 0; i < bandCount_; ++i) {
                const Index k = forward ? i : bandCount_ - 1 - i;
                state.step(s.inputs.row(k * count).data(), outputs.row(k * count).data());
            }
        }
        TileProduct projected(count);
        for (Index k = 0; k < bandCount_; ++k)
            for (Index run = 0; run < projections[0].runs(); ++run) {
                project(projected, projections[0], run, s.outputsF.row(k * count).data(), true);
                const Index outputs = project(projected, projections[1], run, s.outputsB.row(k * count).data(), false);
                for (Index j = 0; j < count; ++j)
                    y_[static_cast<std::size_t>(k)].col(start + j).segment(run * 4 * lanes, outputs) +=
                        Eigen::Map<const Eigen::VectorXf>(projected.sums(j), outputs);
            }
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
