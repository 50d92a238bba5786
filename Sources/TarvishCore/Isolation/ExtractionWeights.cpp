/*
 * Turns the tensors of a safetensors file into shape-checked matrices and vectors, and computes
 * the windowed transform tables. The constructor first reads the band widths, feature width and
 * hidden size from a few tensors, then holds the bands, heads and recurrent layers to those sizes,
 * so a missing tensor or a mismatched shape throws during loading and not in the arithmetic. The
 * helpers nest: a recurrent block is built from norms, LSTMs and a projection, which all end in a
 * lookup by name.
 */
#include "TarvishCore/Isolation/ExtractionWeights.h"

#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace tarvish {
namespace {

std::runtime_error unusable(const std::string& what) { return std::runtime_error("extraction weights: " + what); }

const SafeTensors::Tensor& tensorOf(const SafeTensors& file, const std::string& name) {
    if (!file.contains(name)) throw unusable("no tensor " + name);
    return file.at(name);
}

// A matrix with the expected shape; a negative `cols` takes any column count.
ExtractionWeights::Matrix matrixOf(const SafeTensors& file, const std::string& name, std::int64_t rows,
                                   std::int64_t cols) {
    const auto& tensor = tensorOf(file, name);
    if (tensor.shape.size() != 2 || tensor.shape[0] != rows || tensor.shape[1] <= 0 ||
        (cols >= 0 && tensor.shape[1] != cols))
        throw unusable(name + " has an unusable shape");
    return {tensor.floats().data(), rows, tensor.shape[1]};
}

std::span<const float> vectorOf(const SafeTensors& file, const std::string& name, std::int64_t size) {
    const auto& tensor = tensorOf(file, name);
    if (tensor.shape.size() != 1 || tensor.elements() != size) throw unusable(name + " has an unusable shape");
    // The span refers to the tensor's own values, so whoever keeps it depends on the file object
    // staying alive.
    return tensor.floats();
}

// Reads a size that only the file decides, such as a head's inner widths; the caller then checks
// the neighbouring matrices against it.
std::int64_t rowsOf(const SafeTensors& file, const std::string& name) {
    const auto& tensor = tensorOf(file, name);
    if (tensor.shape.size() != 2 || tensor.shape[0] <= 0) throw unusable(name + " has an unusable shape");
    return tensor.shape[0];
}

ExtractionWeights::Norm normOf(const SafeTensors& file, const std::string& name, std::int64_t size) {
    return {vectorOf(file, name + ".w", size), vectorOf(file, name + ".b", size)};
}

// Each matrix stacks the weights of the LSTM's four gates, hence 4 * h rows; with h = 128 that is
// 512 rows and 512 biases.
ExtractionWeights::Lstm lstmOf(const SafeTensors& file, const std::string& name, std::int64_t d, std::int64_t h) {
    return {matrixOf(file, name + ".wih", 4 * h, d), matrixOf(file, name + ".whh", 4 * h, h),
            vectorOf(file, name + ".bias", 4 * h)};
}

ExtractionWeights::Recurrent recurrentOf(const SafeTensors& file, const std::string& name, std::int64_t d,
                                         std::int64_t h) {
    return {normOf(file, name + ".gn", d), lstmOf(file, name + ".f", d, h), lstmOf(file, name + ".b", d, h),
            matrixOf(file, name + ".proj.w", d, 2 * h), vectorOf(file, name + ".proj.b", d)};
}

} // namespace

ExtractionWeights::ExtractionWeights(const SafeTensors& file) {
    const std::vector<std::int64_t> widths = tensorOf(file, "band_width").integers();
    if (widths.empty() || std::accumulate(widths.begin(), widths.end(), std::int64_t{0}) != bins)
        throw unusable("the band widths do not sum to 257");
    width = tensorOf(file, "fuse.b").elements();
    const auto& whh = tensorOf(file, "sep.0.band.f.whh");
    // A tensor that is not a matrix gives 0, which the next check rejects before the size is used.
    hidden = whh.shape.size() == 2 ? whh.shape[1] : 0;
    if (width <= 0 || hidden <= 0) throw unusable("the feature width or hidden size is unusable");
    int first = 0;
    for (std::size_t k = 0; k < widths.size(); ++k) {
        // The sum alone does not rule this out: widths of 300 and -43 also add up to 257.
        if (widths[k] <= 0) throw unusable("a band is empty");
        const auto s = static_cast<int>(widths[k]);
        const std::string band = "bn." + std::to_string(k), head = "mask." + std::to_string(k);
        // A band of 3 bins has 6 input features, a real and an imaginary part per bin, and its
        // head ends in 4 * 3 = 12 rows.
        bands.push_back({first, s, normOf(file, band + ".gn", 2 * s), matrixOf(file, band + ".conv.w", width, 2 * s),
                         vectorOf(file, band + ".conv.b", width)});
        first += s;
        const std::int64_t h1 = rowsOf(file, head + ".c1.w"), h2 = rowsOf(file, head + ".c2.w");
        heads.push_back({normOf(file, head + ".gn", width), matrixOf(file, head + ".c1.w", h1, width),
                         matrixOf(file, head + ".c2.w", h2, h1), matrixOf(file, head + ".c3.w", 4 * s, h2),
                         vectorOf(file, head + ".c1.b", h1), vectorOf(file, head + ".c2.b", h2),
                         vectorOf(file, head + ".c3.b", 4 * s)});
    }
    // The column count is left to the file here, since no other tensor read so far fixes it.
    fuse = matrixOf(file, "fuse.w", width, -1);
    fuseBias = vectorOf(file, "fuse.b", width);
    for (int l = 0; l < layers; ++l) {
        overFrames.push_back(recurrentOf(file, "sep." + std::to_string(l) + ".band", width, hidden));
        acrossBands.push_back(recurrentOf(file, "sep." + std::to_string(l) + ".comm", width, hidden));
    }
    // Computed in double precision, kept as floats.
    const auto size = static_cast<std::size_t>(bins * fftSize);
    kc.resize(size);
    ks.resize(size);
    ic.resize(size);
    is.resize(size);
    win2.resize(fftSize);
    for (int j = 0; j < fftSize; ++j) {
        // A periodic Hann window: 0 at j = 0, 0.5 at a quarter of fftSize and 1 at the middle.
        const double win = 0.5 - 0.5 * std::cos(2 * M_PI * j / fftSize);
        // The forward and inverse tables both contain the window, so a sample passing through both
        // is scaled by its square.
        win2[j] = static_cast<float>(win * win);
        for (int k = 0; k < bins; ++k) {
            const double angle = 2 * M_PI * k * j / fftSize;
            // Only the non-negative frequencies are stored, so each inner bin also stands for its
            // conjugate and counts twice; the first and last bins have no such partner.
            const double weight = (k == 0 || k == bins - 1 ? 1.0 : 2.0) / fftSize;
            // One row of fftSize entries per bin: k = 2, j = 3 lands at 2 * fftSize + 3.
            const std::size_t at = static_cast<std::size_t>(k) * fftSize + j;
            kc[at] = static_cast<float>(win * std::cos(angle));
            ks[at] = static_cast<float>(-win * std::sin(angle));
            ic[at] = static_cast<float>(win * weight * std::cos(angle));
            is[at] = static_cast<float>(-win * weight * std::sin(angle));
        }
    }
}

} // namespace tarvish
