#include "TarvishCore/Isolation/ExtractionNetwork.h"

#include "TarvishCore/Isolation/SafeTensors.h"
#include "TarvishCore/Isolation/SymmetricBlocks.h"

#include <Eigen/Dense>

#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace tarvish {
namespace {

using Matrix = Eigen::MatrixXf;
using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Vector = Eigen::VectorXf;
using RowVector = Eigen::RowVectorXf;

constexpr int fftSize = 512;
constexpr int bins = 257;
constexpr int hop = 128;
constexpr int layers = 6;
constexpr float epsilon = 1.1920929e-7f;

std::runtime_error unusable(const std::string& what) { return std::runtime_error("extraction weights: " + what); }

// A weight matrix of the file (row-major there) with the expected shape.
Matrix matrixOf(const SafeTensors& file, const std::string& name, Eigen::Index rows, Eigen::Index cols) {
    const auto& tensor = file.at(name);
    if (tensor.shape.size() != 2 || tensor.shape[0] != rows || (cols >= 0 && tensor.shape[1] != cols))
        throw unusable(name + " has an unusable shape");
    const auto values = tensor.floats();
    return Eigen::Map<const RowMatrix>(values.data(), rows, tensor.shape[1]);
}

Vector vectorOf(const SafeTensors& file, const std::string& name, Eigen::Index size) {
    const auto& tensor = file.at(name);
    if (tensor.elements() != size || size < 0) throw unusable(name + " has an unusable shape");
    const auto values = tensor.floats();
    return Eigen::Map<const Vector>(values.data(), size);
}

Eigen::Index rowsOf(const SafeTensors& file, const std::string& name) {
    const auto& tensor = file.at(name);
    if (tensor.shape.empty()) throw unusable(name + " has no dimensions");
    return tensor.shape[0];
}

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

struct Norm {
    Vector w, b;
};

struct Lstm {
    Matrix wihT, whhT; // C × 4H, H × 4H
    RowVector bias;
};

struct ResRnn {
    Norm gn;
    Lstm f, b;
    Matrix projT; // 2H × D
    RowVector projB;
};

struct Band {
    int width = 0;
    int first = 0;
    Norm gn;
    Matrix conv; // D × 2S
    Vector convB;
};

struct MaskHead {
    Norm gn;
    Matrix c1, c2, c3;
    Vector b1, b2, b3;
};

Norm normOf(const SafeTensors& file, const std::string& name, Eigen::Index size) {
    return {vectorOf(file, name + ".w", size), vectorOf(file, name + ".b", size)};
}

Lstm lstmOf(const SafeTensors& file, const std::string& name, Eigen::Index d, Eigen::Index h) {
    return {matrixOf(file, name + ".wih", 4 * h, d).transpose(), matrixOf(file, name + ".whh", 4 * h, h).transpose(),
            vectorOf(file, name + ".bias", 4 * h).transpose()};
}

ResRnn resRnnOf(const SafeTensors& file, const std::string& name, Eigen::Index d, Eigen::Index h) {
    return {normOf(file, name + ".gn", d), lstmOf(file, name + ".f", d, h), lstmOf(file, name + ".b", d, h),
            matrixOf(file, name + ".proj.w", d, 2 * h).transpose(), vectorOf(file, name + ".proj.b", d).transpose()};
}

// (x - mean) / sqrt(variance + eps) * w + b, mean and population variance over the whole C × L matrix,
// scale and shift per row.
Matrix normalized(const Matrix& x, const Norm& norm) {
    const float mean = x.mean();
    const float variance = (x.array() - mean).square().mean();
    const float scale = 1.0f / std::sqrt(variance + epsilon);
    return (((x.array() - mean) * scale).colwise() * norm.w.array()).colwise() + norm.b.array();
}

// One direction of an LSTM over `steps` steps of a batch of `batch` sequences: rows t * batch + i of
// `inputs` (already projected, 4H wide), in the order `order` gives the steps; outputs in the same rows.
void runDirection(const Matrix& inputs, const Lstm& lstm, Eigen::Index batch, const std::vector<Eigen::Index>& order,
                  Matrix& h, Matrix& c, Matrix& outputs, Matrix& gates) {
    const Eigen::Index hidden = lstm.whhT.rows();
    for (Eigen::Index t : order) {
        gates.noalias() = inputs.middleRows(t * batch, batch);
        gates.noalias() += h * lstm.whhT;
        // Gate order: input, forget, cell candidate, output; evaluated as whole vectorised blocks.
        const auto g = gates.array();
        const auto logistic = [](const auto& x) { return (1.0f + (-x).exp()).inverse(); };
        c.array() = logistic(g.middleCols(hidden, hidden)) * c.array() +
                    logistic(g.leftCols(hidden)) * g.middleCols(2 * hidden, hidden).tanh();
        h.array() = logistic(g.rightCols(hidden)) * c.array().tanh();
        outputs.middleRows(t * batch, batch) = h;
    }
}

// A residual bidirectional LSTM over sequences laid out as rows t * batch + i (`steps` × `batch` rows of
// width D): returns the projected outputs to add. With `blocks`, both directions advance block by block
// (the forward one through block u while the backward one passes block G - 1 - u), carrying their states.
Matrix bilstm(const Matrix& x, const ResRnn& rnn, Eigen::Index batch, Eigen::Index steps,
              const std::vector<std::int64_t>& blocks) {
    const Eigen::Index hidden = rnn.f.whhT.rows();
    Matrix out(steps * batch, 2 * hidden);
    Matrix hf = Matrix::Zero(batch, hidden), cf = hf, hb = hf, cb = hf, gates(batch, 4 * hidden);
    std::vector<Eigen::Index> starts{0};
    for (std::int64_t length : blocks) starts.push_back(starts.back() + length);
    const auto count = static_cast<Eigen::Index>(blocks.size());
    for (Eigen::Index u = 0; u < count; ++u) {
        const auto run = [&](Eigen::Index block, const Lstm& lstm, bool forward, Matrix& h, Matrix& c, Eigen::Index column) {
            const Eigen::Index first = starts[block], length = starts[block + 1] - first;
            Matrix projected = x.middleRows(first * batch, length * batch) * lstm.wihT;
            projected.rowwise() += lstm.bias;
            std::vector<Eigen::Index> order(length);
            std::iota(order.begin(), order.end(), 0);
            if (!forward) std::reverse(order.begin(), order.end());
            Matrix outputs(length * batch, hidden);
            runDirection(projected, lstm, batch, order, h, c, outputs, gates);
            out.block(first * batch, column, length * batch, hidden) = outputs;
        };
        run(u, rnn.f, true, hf, cf, 0);
        run(count - 1 - u, rnn.b, false, hb, cb, hidden);
    }
    Matrix projected = out * rnn.projT;
    projected.rowwise() += rnn.projB;
    return projected;
}

} // namespace

struct ExtractionNetwork::Weights {
    std::vector<Band> bands;
    Matrix fuse;
    Vector fuseB;
    std::vector<ResRnn> bandPath, commPath;
    std::vector<MaskHead> heads;
    Matrix kc, ks, ic, is; // 257 × 512
    Vector win2;
    Eigen::Index width = 0;
    int blockFrames = 128;
};

ExtractionNetwork::ExtractionNetwork(const std::filesystem::path& path) : w_(std::make_unique<Weights>()) {
    const SafeTensors file(path);
    Weights& w = *w_;
    const std::vector<std::int64_t> widths = file.at("band_width").integers();
    if (widths.empty() || std::accumulate(widths.begin(), widths.end(), std::int64_t{0}) != bins)
        throw unusable("the band widths do not sum to 257");
    w.width = rowsOf(file, "fuse.b");
    const Eigen::Index d = w.width;
    const Eigen::Index hidden = file.at("sep.0.band.f.whh").shape.size() == 2 ? file.at("sep.0.band.f.whh").shape[1] : 0;
    if (d <= 0 || hidden <= 0) throw unusable("the feature width or hidden size is unusable");
    int first = 0;
    for (std::size_t k = 0; k < widths.size(); ++k) {
        if (widths[k] <= 0) throw unusable("a band is empty");
        const auto s = static_cast<int>(widths[k]);
        const std::string name = "bn." + std::to_string(k);
        w.bands.push_back({s, first, normOf(file, name + ".gn", 2 * s), matrixOf(file, name + ".conv.w", d, 2 * s),
                           vectorOf(file, name + ".conv.b", d)});
        first += s;
        const std::string head = "mask." + std::to_string(k);
        MaskHead mask;
        mask.gn = normOf(file, head + ".gn", d);
        const Eigen::Index h1 = rowsOf(file, head + ".c1.w"), h2 = rowsOf(file, head + ".c2.w");
        mask.c1 = matrixOf(file, head + ".c1.w", h1, d);
        mask.b1 = vectorOf(file, head + ".c1.b", h1);
        mask.c2 = matrixOf(file, head + ".c2.w", h2, h1);
        mask.b2 = vectorOf(file, head + ".c2.b", h2);
        mask.c3 = matrixOf(file, head + ".c3.w", 4 * s, h2);
        mask.b3 = vectorOf(file, head + ".c3.b", 4 * s);
        w.heads.push_back(std::move(mask));
    }
    w.fuse = matrixOf(file, "fuse.w", d, -1);
    w.fuseB = vectorOf(file, "fuse.b", d);
    for (int l = 0; l < layers; ++l) {
        w.bandPath.push_back(resRnnOf(file, "sep." + std::to_string(l) + ".band", d, hidden));
        w.commPath.push_back(resRnnOf(file, "sep." + std::to_string(l) + ".comm", d, hidden));
    }
    // The periodic Hann window folded into the analysis and synthesis bases, computed in double precision.
    w.kc.resize(bins, fftSize);
    w.ks.resize(bins, fftSize);
    w.ic.resize(bins, fftSize);
    w.is.resize(bins, fftSize);
    w.win2.resize(fftSize);
    for (int j = 0; j < fftSize; ++j) {
        const double win = 0.5 - 0.5 * std::cos(2 * M_PI * j / fftSize);
        w.win2[j] = static_cast<float>(win * win);
        for (int k = 0; k < bins; ++k) {
            const double angle = 2 * M_PI * k * j / fftSize;
            const double weight = (k == 0 || k == bins - 1 ? 1.0 : 2.0) / fftSize;
            w.kc(k, j) = static_cast<float>(win * std::cos(angle));
            w.ks(k, j) = static_cast<float>(-win * std::sin(angle));
            w.ic(k, j) = static_cast<float>(win * weight * std::cos(angle));
            w.is(k, j) = static_cast<float>(-win * weight * std::sin(angle));
        }
    }
}

ExtractionNetwork::~ExtractionNetwork() = default;

void ExtractionNetwork::setBlockFrames(int frames) { w_->blockFrames = frames; }

std::vector<float> ExtractionNetwork::extract(std::span<const float> input, std::span<const float> embedding) {
    const Weights& w = *w_;
    // The reflection padding needs 257 samples: shorter inputs are extended with silence first.
    std::vector<float> x(input.begin(), input.end());
    if (x.size() < bins) x.resize(bins, 0.0f);
    const auto n = static_cast<Eigen::Index>(x.size());
    std::vector<float> padded(static_cast<std::size_t>(n + fftSize));
    for (Eigen::Index j = 0; j < 256; ++j) {
        padded[j] = x[256 - j];
        padded[n + 256 + j] = x[n - 2 - j];
    }
    std::copy(x.begin(), x.end(), padded.begin() + 256);
    const Eigen::Index frames = n / hop + 1;
    Matrix framed(fftSize, frames);
    for (Eigen::Index t = 0; t < frames; ++t)
        framed.col(t) = Eigen::Map<const Vector>(padded.data() + t * hop, fftSize);
    const Matrix re = w.kc * framed, im = w.ks * framed; // 257 × F

    const Eigen::Index d = w.width, bands = static_cast<Eigen::Index>(w.bands.size());
    Vector speaker = w.fuseB;
    const Eigen::Index e = std::min<Eigen::Index>(w.fuse.cols(), static_cast<Eigen::Index>(embedding.size()));
    speaker += w.fuse.leftCols(e) * Eigen::Map<const Vector>(embedding.data(), e);
    std::vector<Matrix> y; // per band, D × F
    for (const Band& band : w.bands) {
        Matrix z(2 * band.width, frames);
        z.topRows(band.width) = re.middleRows(band.first, band.width);
        z.bottomRows(band.width) = im.middleRows(band.first, band.width);
        Matrix projected = band.conv * normalized(z, band.gn);
        projected.colwise() += band.convB;
        y.push_back(projected.array().colwise() * speaker.array());
    }

    const std::vector<std::int64_t> blocks =
        w.blockFrames > 0 ? symmetricBlocks(frames, w.blockFrames) : std::vector<std::int64_t>{frames};
    Matrix sequence(frames * bands, d);
    for (int l = 0; l < layers; ++l) {
        // Over frames within each band: rows t * K + k.
        for (Eigen::Index k = 0; k < bands; ++k) {
            const ResRnn& rnn = w.bandPath[l];
            const Matrix normal = normalized(y[k], rnn.gn);
            for (Eigen::Index t = 0; t < frames; ++t) sequence.row(t * bands + k) = normal.col(t).transpose();
        }
        const Matrix added = bilstm(sequence, w.bandPath[l], bands, frames, blocks);
        for (Eigen::Index k = 0; k < bands; ++k)
            for (Eigen::Index t = 0; t < frames; ++t) y[k].col(t) += added.row(t * bands + k).transpose();
        // Over bands within each frame: rows k * F + t, normalised per frame over D × K.
        const ResRnn& comm = w.commPath[l];
        for (Eigen::Index t = 0; t < frames; ++t) {
            Matrix frame(d, bands);
            for (Eigen::Index k = 0; k < bands; ++k) frame.col(k) = y[k].col(t);
            const Matrix normal = normalized(frame, comm.gn);
            for (Eigen::Index k = 0; k < bands; ++k) sequence.row(k * frames + t) = normal.col(k).transpose();
        }
        const Matrix across = bilstm(sequence, comm, frames, bands, {bands});
        for (Eigen::Index k = 0; k < bands; ++k)
            for (Eigen::Index t = 0; t < frames; ++t) y[k].col(t) += across.row(k * frames + t).transpose();
    }

    Matrix outRe(bins, frames), outIm(bins, frames);
    for (Eigen::Index k = 0; k < bands; ++k) {
        const Band& band = w.bands[k];
        const MaskHead& head = w.heads[k];
        Matrix h1 = head.c1 * normalized(y[k], head.gn);
        h1 = (h1.colwise() + head.b1).array().tanh();
        Matrix h2 = head.c2 * h1;
        h2 = (h2.colwise() + head.b2).array().tanh();
        Matrix m = head.c3 * h2;
        m.colwise() += head.b3;
        const Eigen::Index s = band.width;
        const Matrix gate0 = m.middleRows(2 * s, s).unaryExpr([](float v) { return sigmoid(v); });
        const Matrix gate1 = m.middleRows(3 * s, s).unaryExpr([](float v) { return sigmoid(v); });
        const Matrix maskRe = m.topRows(s).cwiseProduct(gate0), maskIm = m.middleRows(s, s).cwiseProduct(gate1);
        const auto bandRe = re.middleRows(band.first, s), bandIm = im.middleRows(band.first, s);
        outRe.middleRows(band.first, s) = bandRe.cwiseProduct(maskRe) - bandIm.cwiseProduct(maskIm);
        outIm.middleRows(band.first, s) = bandRe.cwiseProduct(maskIm) + bandIm.cwiseProduct(maskRe);
    }
    const Matrix synthesized = w.ic.transpose() * outRe + w.is.transpose() * outIm; // 512 × F

    std::vector<float> sum(static_cast<std::size_t>((frames - 1) * hop + fftSize), 0.0f), weight(sum.size(), 0.0f);
    for (Eigen::Index t = 0; t < frames; ++t)
        for (Eigen::Index j = 0; j < fftSize; ++j) {
            sum[t * hop + j] += synthesized(j, t);
            weight[t * hop + j] += w.win2[j];
        }
    std::vector<float> output(input.size());
    for (std::size_t i = 0; i < output.size(); ++i) {
        const float s = weight[i + 256];
        output[i] = sum[i + 256] / (s > 1e-11f ? s : 1e-11f);
    }
    return output;
}

} // namespace tarvish
