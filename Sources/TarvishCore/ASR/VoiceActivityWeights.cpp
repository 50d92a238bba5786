/*
 * Pulls the network's weights out of an ONNX file by walking its protobuf fields directly.
 * TensorCollector descends from the model through graphs and nodes and gathers the float tensors
 * in a map by name. The reader then looks for the spectrum basis of the right shape, takes
 * whatever precedes its name as the prefix, and lets Network fetch the other tensors under that
 * prefix. Network refers to the map and moves values out of it, so the map must outlive it and
 * each tensor can be taken once. One absent or misshapen tensor makes the whole result empty.
 */
#include "TarvishCore/ASR/VoiceActivityWeights.h"

#include "TarvishCore/Models/ProtobufWire.h"
#include "TarvishCore/Support/MappedFile.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <system_error>

namespace tarvish {

using namespace ProtobufWire;

namespace {

// Field numbers of the ONNX messages read here. ModelProto: graph 7. GraphProto: node 1, initializer 5.
// NodeProto: output 2, op_type 4, attribute 5. AttributeProto: name 1, t 5, g 6, graphs 11.
// TensorProto: dims 1, data_type 2, float_data 4, name 8, raw_data 9, data_location 14.
namespace onnx {
constexpr std::uint64_t modelGraph = 7;
constexpr std::uint64_t graphNode = 1, graphInitializer = 5;
constexpr std::uint64_t nodeOutput = 2, nodeOpType = 4, nodeAttribute = 5;
constexpr std::uint64_t attributeName = 1, attributeTensor = 5, attributeGraph = 6, attributeGraphs = 11;
constexpr std::uint64_t tensorDims = 1, tensorType = 2, tensorFloats = 4, tensorName = 8, tensorRaw = 9,
                        tensorLocation = 14;
// These are values of data_type and data_location, not field numbers.
constexpr std::uint64_t floatType = 1, externalLocation = 1;
} // namespace onnx

// The values stay flat in stored order, with the last dimension varying fastest.
struct Tensor {
    std::vector<std::int64_t> dims;
    std::vector<float> values;
};

// Every 32-bit float tensor declared anywhere in the model, initialisers and constants of the graph and
// of all its subgraphs alike, by name.
class TensorCollector {
public:
    // Only a view is kept, so the bytes must stay mapped until model() returns; the collected
    // floats and names are copies.
    explicit TensorCollector(std::string_view bytes) : bytes_(bytes) {}

    std::map<std::string, Tensor> model() {
        fields(bytes_, {0, bytes_.size()}, [&](const Field& field) {
            if (field.number == onnx::modelGraph && field.wire == lengthDelimited) graph(field.value);
        });
        // found_ is a member, so without the move every tensor would be copied. The collector is
        // spent after this call.
        return std::move(found_);
    }

private:
    void graph(Range range) {
        fields(bytes_, range, [&](const Field& field) {
            if (field.wire != lengthDelimited) return;
            if (field.number == onnx::graphNode) node(field.value);
            // An initializer carries its own name, so none is passed in.
            if (field.number == onnx::graphInitializer) tensor(field.value, std::nullopt);
        });
    }

    // Finds the tensor of a Constant node and the subgraphs held in attributes. Since graph()
    // calls this method in turn, subgraphs are followed at every depth.
    void node(Range range) {
        std::string opType, output;
        // Attributes are set aside and read after the loop, because interpreting them needs opType
        // and output, whatever order the node's fields arrive in.
        std::vector<Range> attributes;
        fields(bytes_, range, [&](const Field& field) {
            if (field.wire != lengthDelimited) return;
            if (field.number == onnx::nodeOpType) opType = slice(bytes_, field.value);
            if (field.number == onnx::nodeOutput && output.empty()) output = slice(bytes_, field.value);
            if (field.number == onnx::nodeAttribute) attributes.push_back(field.value);
        });
        for (const Range attribute : attributes) {
            std::string name;
            fields(bytes_, attribute, [&](const Field& field) {
                if (field.wire != lengthDelimited) return;
                if (field.number == onnx::attributeName) name = slice(bytes_, field.value);
                if (field.number == onnx::attributeGraph || field.number == onnx::attributeGraphs) graph(field.value);
                // A constant is stored under its node's output name, since that is the name by
                // which the rest of the graph refers to it.
                if (field.number == onnx::attributeTensor && opType == "Constant" && name == "value")
                    tensor(field.value, output);
            });
        }
    }

    // A name passed in wins over the tensor's own name field; with nullopt the tensor must name
    // itself or it is dropped.
    void tensor(Range range, std::optional<std::string> name) {
        Tensor found;
        std::uint64_t type = 0, location = 0;
        std::string_view raw;
        fields(bytes_, range, [&](const Field& field) {
            // Protobuf may write a repeated integer as one varint per field or packed into a
            // single field. Both forms append, so the dimensions keep their order.
            if (field.number == onnx::tensorDims && field.wire == varint) {
                found.dims.push_back(static_cast<std::int64_t>(varintValue(bytes_, field.value)));
            } else if (field.number == onnx::tensorDims && field.wire == lengthDelimited) {
                packedVarints(bytes_, field.value,
                              [&](std::uint64_t dim) { found.dims.push_back(static_cast<std::int64_t>(dim)); });
            } else if (field.number == onnx::tensorType && field.wire == varint) {
                type = varintValue(bytes_, field.value);
            } else if (field.number == onnx::tensorLocation && field.wire == varint) {
                location = varintValue(bytes_, field.value);
            } else if (field.number == onnx::tensorName && field.wire == lengthDelimited && !name) {
                name = std::string(slice(bytes_, field.value));
            } else if (field.number == onnx::tensorRaw && field.wire == lengthDelimited) {
                // Only remembered here; the floats are copied once the tensor is known to be
                // wanted.
                raw = slice(bytes_, field.value);
            } else if (field.number == onnx::tensorFloats && (field.wire == lengthDelimited || field.wire == 5)) {
                // Wire type 5 is a single 32-bit value, so the slice holds one float; a
                // length-delimited field holds a packed run of them.
                appendFloats(found.values, slice(bytes_, field.value));
            }
        });
        // Tested after the loop because type and location may follow the data. A tensor without a
        // data type keeps 0 and is dropped too.
        if (type != onnx::floatType || location == onnx::externalLocation || !name) return;
        // Adds nothing when the tensor used float_data. If both forms were filled, the count would
        // no longer match the dimensions and Network::take would refuse the tensor.
        appendFloats(found.values, raw);
        // A later tensor of the same name replaces the earlier one.
        found_[*name] = std::move(found);
    }

    // Little-endian 32-bit floats, as both raw data and packed float data store them.
    static void appendFloats(std::vector<float>& values, std::string_view bytes) {
        // Whole floats only: 10 bytes give 2 values and the last 2 bytes are ignored.
        const std::size_t count = bytes.size() / sizeof(float);
        const std::size_t at = values.size();
        values.resize(at + count);
        // Copied bytewise because a position inside the file need not be aligned for float.
        std::memcpy(values.data() + at, bytes.data(), count * sizeof(float));
    }

    std::string_view bytes_;
    std::map<std::string, Tensor> found_;
};

// The product of the dimensions, for example 128 × 129 × 3 = 49,536; an empty list gives 1, the
// size of a scalar.
std::int64_t elements(const std::vector<std::int64_t>& dims) {
    std::int64_t count = 1;
    for (const std::int64_t dim : dims) count *= dim;
    return count;
}

// The tensors of one network: all names share the prefix before the names below, which tells the 16 kHz
// network apart from the 8 kHz one of the same file.
class Network {
public:
    Network(std::map<std::string, Tensor>& tensors, std::string prefix)
        : tensors_(tensors), prefix_(std::move(prefix)) {}

    // The values of `name`, which must have the shape `dims`.
    std::optional<std::vector<float>> take(const std::string& name, const std::vector<std::int64_t>& dims) {
        const auto found = tensors_.find(prefix_ + name);
        // The dimensions come from the file independently of the data, so the value count is
        // checked as well. Later code indexes by shape and relies on this.
        if (found == tensors_.end() || found->second.dims != dims ||
            static_cast<std::int64_t>(found->second.values.size()) != elements(dims))
            return std::nullopt;
        // Leaves an empty vector behind, so asking for the same name again fails the count check.
        return std::move(found->second.values);
    }

private:
    std::map<std::string, Tensor>& tensors_;
    std::string prefix_;
};

constexpr std::string_view basisName = "stft.forward_basis_buffer";

// outputs × inputs × taps as stored, to outputs × (taps · inputs).
std::vector<float> unfoldedOrder(const std::vector<float>& stored, int outputs, int inputs) {
    constexpr int taps = VoiceActivityWeights::taps;
    // Every slot gets written because take() has already established that the size is outputs ×
    // inputs × taps.
    std::vector<float> weight(stored.size());
    // Swaps the two inner axes so that each tap's input channels lie side by side. With 129
    // inputs, output 1, input 2, tap 1 moves from (1 · 129 + 2) · 3 + 1 = 394 to (1 · 3 + 1) · 129
    // + 2 = 518.
    for (int output = 0; output < outputs; ++output)
        for (int input = 0; input < inputs; ++input)
            for (int tap = 0; tap < taps; ++tap)
                weight[(static_cast<std::size_t>(output) * taps + tap) * inputs + input] =
                    stored[(static_cast<std::size_t>(output) * inputs + input) * taps + tap];
    return weight;
}

std::optional<VoiceActivityWeights> weightsOf(Network& network) {
    using W = VoiceActivityWeights;
    W weights;
    // The middle dimension is 1, so the stored 258 × 1 × 256 values already form the row-major
    // matrix and need no reordering.
    auto basis = network.take(std::string(basisName), {2 * W::bins, 1, W::frameSize});
    if (!basis) return std::nullopt;
    weights.basis = std::move(*basis);

    // Inputs, outputs and stride of each encoder layer.
    constexpr std::array<std::array<int, 3>, 4> shapes{
        {{W::bins, 128, 1}, {128, 64, 2}, {64, 64, 2}, {64, W::hidden, 1}}};
    for (std::size_t layer = 0; layer < shapes.size(); ++layer) {
        const auto [inputs, outputs, stride] = shapes[layer];
        // Layer 0, for instance, reads "encoder.0.reparam_conv.weight" and the matching "bias",
        // each behind the network's prefix.
        const std::string name = "encoder." + std::to_string(layer) + ".reparam_conv.";
        auto weight = network.take(name + "weight", {outputs, inputs, W::taps});
        auto bias = network.take(name + "bias", {outputs});
        if (!weight || !bias) return std::nullopt;
        weights.encoder[layer] = {inputs, outputs, stride, unfoldedOrder(*weight, outputs, inputs), std::move(*bias)};
    }

    // The four gates are stacked by rows, giving 512 × 128 for each matrix.
    auto inputWeights = network.take("decoder.rnn.weight_ih", {4 * W::hidden, W::hidden});
    auto recurrentWeights = network.take("decoder.rnn.weight_hh", {4 * W::hidden, W::hidden});
    auto inputBias = network.take("decoder.rnn.bias_ih", {4 * W::hidden});
    auto recurrentBias = network.take("decoder.rnn.bias_hh", {4 * W::hidden});
    auto outputWeights = network.take("decoder.decoder.2.weight", {1, W::hidden, 1});
    auto outputBias = network.take("decoder.decoder.2.bias", {1});
    if (!inputWeights || !recurrentWeights || !inputBias || !recurrentBias || !outputWeights || !outputBias)
        return std::nullopt;
    weights.inputWeights = std::move(*inputWeights);
    weights.recurrentWeights = std::move(*recurrentWeights);
    weights.gateBias = std::move(*inputBias);
    // Both biases are added to the same gate sums, so one combined vector gives the same result.
    // Their lengths agree because take() checked each against 4 · hidden.
    for (std::size_t index = 0; index < weights.gateBias.size(); ++index)
        weights.gateBias[index] += (*recurrentBias)[index];
    weights.outputWeights = std::move(*outputWeights);
    weights.outputBias = (*outputBias)[0];
    return weights;
}

} // namespace

std::optional<VoiceActivityWeights> VoiceActivityWeights::read(const std::filesystem::path& model) {
    try {
        const MappedFile file(model);
        // The map owns copies of everything it holds, so nothing in the result points into the
        // mapped file.
        auto tensors = TensorCollector(file.bytes()).model();
        const std::vector<std::int64_t> basisShape{2 * bins, 1, frameSize};
        for (const auto& [name, tensor] : tensors) {
            // The name's ending alone could match another network's basis; the 258 × 1 × 256 shape
            // settles which one is meant.
            if (!name.ends_with(basisName) || tensor.dims != basisShape) continue;
            // A basis called "x.stft.forward_basis_buffer" gives the prefix "x.". The first match
            // decides: if its other tensors do not fit, no further candidate is tried.
            Network network(tensors, name.substr(0, name.size() - basisName.size()));
            return weightsOf(network);
        }
        return std::nullopt;
    } catch (const Malformed&) {
        return std::nullopt;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

} // namespace tarvish
