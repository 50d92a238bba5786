/*
 * Turns an ONNX model into a second graph file whose large weights are not stored but referenced
 * by offset and length in the original. The rewrite descends from model to graph to tensor, copies
 * what it does not change byte for byte, and encodes anew each enclosing message whose length
 * changes. Ranges at all levels count from the start of the model, which lets a weight's position
 * serve directly as its file offset. The written graph therefore depends on the original keeping
 * its name and bytes.
 */
#include "TarvishCore/Models/ONNXExternalData.h"

#include "TarvishCore/Models/ProtobufWire.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/MappedFile.h"

#include <optional>
#include <set>
#include <vector>

namespace tarvish::ONNXExternalData {

namespace fs = std::filesystem;
using namespace ProtobufWire;

namespace {

// Field numbers of the ONNX messages touched here.
namespace ModelProto { constexpr std::uint64_t irVersion = 1, graph = 7; }
namespace GraphProto { constexpr std::uint64_t initializer = 5, input = 11; }
namespace TensorProto {
constexpr std::uint64_t dims = 1, dataType = 2, name = 8, rawData = 9, externalData = 13, dataLocation = 14;
// These are values of the dataType and dataLocation fields, not field numbers.
constexpr std::uint64_t uint8 = 2, int8 = 3, external = 1;
} // namespace TensorProto

// The name is kept beside the encoded form so that rewriteGraph can compare it with the declared
// inputs without decoding.
struct CandidateInput {
    std::string name;
    std::string valueInfo; // an encoded ValueInfoProto
};

// The payload is the bare tensor message; the caller adds key and length. The input is set only
// for a tensor whose data was moved out.
struct RewrittenTensor {
    std::string payload;
    std::optional<CandidateInput> input;
};

std::string_view failureName(Failure failure) {
    return failure == Failure::malformed ? "malformed" : "notBeside";
}

// One key-value pair of the external data list, with the key as field 1 and the value as field 2.
std::string entry(std::string_view key, std::string_view value) {
    std::string encoded;
    append(encoded, 1, key);
    append(encoded, 2, value);
    return encoded;
}

// The graph input that lets an integer weight be overridden: its name, element type and shape.
std::optional<CandidateInput> candidateInput(std::string_view model, const std::vector<Field>& tensor) {
    std::vector<std::uint64_t> dims;
    std::optional<std::string> name;
    std::uint64_t dataType = 0;
    for (const Field& field : tensor) {
        // Protocol buffers may store a repeated integer as one field per value or packed into one
        // field. Both forms are read, in file order.
        if (field.number == TensorProto::dims && field.wire == varint) dims.push_back(varintValue(model, field.value));
        if (field.number == TensorProto::dims && field.wire == lengthDelimited)
            packedVarints(model, field.value, [&](std::uint64_t dim) { dims.push_back(dim); });
        if (field.number == TensorProto::name && field.wire == lengthDelimited) name = std::string(slice(model, field.value));
        if (field.number == TensorProto::dataType && field.wire == varint) dataType = varintValue(model, field.value);
    }
    // Float weights and unnamed tensors get no input.
    if ((dataType != TensorProto::uint8 && dataType != TensorProto::int8) || !name || name->empty()) return std::nullopt;
    // Each dimension is wrapped in its own message: 3 is encoded as 08 03 and enters the shape as
    // 0A 02 08 03. A scalar has no dimensions and leaves the shape empty; it must still be
    // written, because in ONNX an absent shape means an unknown rank.
    std::string shape;
    for (std::uint64_t dim : dims) {
        std::string dimension;
        appendVarintField(dimension, 1, dim); // dim_value
        append(shape, 1, dimension);
    }
    std::string tensorType;
    appendVarintField(tensorType, 1, dataType); // elem_type
    append(tensorType, 2, shape);               // shape, present even when empty
    std::string type;
    append(type, 1, tensorType); // tensor_type
    std::string valueInfo;
    append(valueInfo, 1, *name);
    append(valueInfo, 2, type);
    return CandidateInput{*name, valueInfo};
}

RewrittenTensor rewriteTensor(std::string_view model, Range range, const std::string& location, std::size_t minBytes) {
    std::vector<Field> tensor;
    // The list is complete before `raw` points into it; adding to it later could leave that
    // pointer dangling.
    fields(model, range, [&](const Field& field) { tensor.push_back(field); });
    const Field* raw = nullptr;
    bool alreadyExternal = false;
    for (const Field& field : tensor) {
        if (!raw && field.number == TensorProto::rawData && field.wire == lengthDelimited) raw = &field;
        if (field.number == TensorProto::externalData || field.number == TensorProto::dataLocation) alreadyExternal = true;
    }
    // A tensor stays as it is when its values are in other fields than rawData, when it is small
    // or when it already refers to a file. With minBytes at 1024, 1023 bytes stay inline and 1024
    // are moved out.
    if (!raw || raw->value.size() < minBytes || alreadyExternal) return {std::string(slice(model, range)), std::nullopt};

    RewrittenTensor rewritten;
    for (const Field& field : tensor)
        if (field.number != TensorProto::rawData) rewritten.payload.append(slice(model, field.whole));
    append(rewritten.payload, TensorProto::externalData, entry("location", location));
    // Offset and length are decimal text. Raw data from byte 4096 up to 12288 gives "4096" and
    // "8192", counted in the original model and not in the new graph.
    append(rewritten.payload, TensorProto::externalData, entry("offset", std::to_string(raw->value.begin)));
    append(rewritten.payload, TensorProto::externalData, entry("length", std::to_string(raw->value.size())));
    // Tells a reader to look for the values in the external entries instead of the tensor itself.
    appendVarintField(rewritten.payload, TensorProto::dataLocation, TensorProto::external);
    rewritten.input = candidateInput(model, tensor);
    return rewritten;
}

std::string rewriteGraph(std::string_view model, Range range, const std::string& location, std::size_t minBytes,
                         bool addInputs) {
    std::string graph;
    std::set<std::string, std::less<>> inputNames;
    // Candidates wait until the whole graph is read, since a declared input may come after the
    // initializer it names.
    std::vector<CandidateInput> candidates;
    fields(model, range, [&](const Field& field) {
        if (field.number == GraphProto::input && field.wire == lengthDelimited) {
            fields(model, field.value, [&](const Field& inner) {
                // Field 1 of an input is its name.
                if (inner.number == 1 && inner.wire == lengthDelimited) inputNames.emplace(slice(model, inner.value));
            });
            graph.append(slice(model, field.whole));
        } else if (field.number == GraphProto::initializer && field.wire == lengthDelimited) {
            RewrittenTensor tensor = rewriteTensor(model, field.value, location, minBytes);
            append(graph, GraphProto::initializer, tensor.payload);
            if (addInputs && tensor.input) candidates.push_back(std::move(*tensor.input));
        } else {
            graph.append(slice(model, field.whole));
        }
    });
    for (const CandidateInput& candidate : candidates)
        if (!inputNames.contains(candidate.name)) append(graph, GraphProto::input, candidate.valueInfo);
    return graph;
}

} // namespace

Error::Error(Failure failure) : UserFacingError(std::string(failureName(failure))), failure_(failure) {}

std::string rewrite(std::string_view model, const std::string& location, std::size_t minBytes,
                    bool overridableIntegerWeights) {
    try {
        const Range whole{0, model.size()};
        std::uint64_t irVersion = 0;
        // A separate first pass, because the version may be stored after the graph and is needed
        // before the graph is rewritten. Without a version it stays 0 and no inputs are added.
        fields(model, whole, [&](const Field& field) {
            if (field.number == ModelProto::irVersion && field.wire == varint) irVersion = varintValue(model, field.value);
        });
        // Up to IR version 3, ONNX requires initializers to be listed as inputs anyway. From
        // version 4 an unlisted one is a constant, so listing it is what makes it overridable.
        const bool addInputs = overridableIntegerWeights && irVersion > 3;
        std::string out;
        fields(model, whole, [&](const Field& field) {
            if (field.number == ModelProto::graph && field.wire == lengthDelimited)
                append(out, ModelProto::graph, rewriteGraph(model, field.value, location, minBytes, addInputs));
            else
                out.append(slice(model, field.whole));
        });
        return out;
    } catch (const Malformed&) {
        // Damage at any depth, even inside a single tensor, ends here, and no partial result is
        // returned.
        throw Error(Failure::malformed);
    }
}

fs::path prepare(const fs::path& model, const fs::path& graph, std::size_t minBytes, bool overridableIntegerWeights) {
    // The reference holds only a file name, which is resolved against the graph's folder. The
    // comparison is by text after normalising: "m/a.onnx" and "m/x/../b.onnx" match, while links
    // are not resolved.
    if (fs::absolute(model).lexically_normal().parent_path() != fs::absolute(graph).lexically_normal().parent_path())
        throw Error(Failure::notBeside);
    const MappedFile source(model);
    const std::string bytes = rewrite(source.bytes(), model.filename().string(), minBytes, overridableIntegerWeights);
    // An identical graph is left untouched, so repeated calls do not write to the disk, though the
    // rewrite itself runs each time.
    if (Files::read(graph) == bytes) return graph;
    Files::writeAtomically(graph, bytes);
    return graph;
}

} // namespace tarvish::ONNXExternalData
