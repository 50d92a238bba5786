/*
 * Walks a mapped ONNX file just deep enough to collect its graph input names and metadata pairs,
 * then compares them with the names a runtime requires. The walks are nested: one over the
 * top-level fields, one over the graph, and a small one inside each input or metadata entry.
 * Malformed bytes and file errors both end as an empty result, so a caller has a single outcome to
 * handle for an unusable file.
 */
#include "TarvishCore/Models/ONNXModelInterface.h"

#include "TarvishCore/Models/ProtobufWire.h"
#include "TarvishCore/Support/MappedFile.h"

#include <system_error>

namespace tarvish {

using namespace ProtobufWire;

namespace {

// ModelProto: graph 7, metadata_props 14. GraphProto: input 11. ValueInfoProto and
// StringStringEntryProto: name or key 1, value 2.
constexpr std::uint64_t graphField = 7, metadataField = 14, inputField = 11;

// A field that occurs twice keeps its last value, as protobuf parsers do for singular fields. An
// absent field gives nothing, which stays distinct from one present with an empty string.
std::optional<std::string> stringField(std::string_view bytes, Range message, std::uint64_t number) {
    std::optional<std::string> value;
    fields(bytes, message, [&](const Field& field) {
        if (field.number == number && field.wire == lengthDelimited) value = std::string(slice(bytes, field.value));
    });
    return value;
}

} // namespace

std::optional<ONNXModelInterface> ONNXModelInterface::read(const std::filesystem::path& model) {
    try {
        const MappedFile file(model);
        const std::string_view bytes = file.bytes();
        ONNXModelInterface found;
        bool hasGraph = false;
        fields(bytes, {0, bytes.size()}, [&](const Field& field) {
            if (field.wire != lengthDelimited) return;
            if (field.number == metadataField) {
                // An entry without a key is dropped. A key without a value is stored with an empty
                // string, so missing() still counts it as present; a repeated key takes the later
                // value.
                if (auto key = stringField(bytes, field.value, 1))
                    found.metadata[*key] = stringField(bytes, field.value, 2).value_or("");
            } else if (field.number == graphField) {
                hasGraph = true;
                // Ranges are absolute positions, so the nested walk takes the same bytes and needs
                // no offset added.
                fields(bytes, field.value, [&](const Field& graphField) {
                    if (graphField.number != inputField || graphField.wire != lengthDelimited) return;
                    if (auto name = stringField(bytes, graphField.value, 1)) found.inputs.insert(*name);
                });
            }
        });
        if (!hasGraph) return std::nullopt;
        return found;
    } catch (const Malformed&) {
        return std::nullopt;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::vector<std::string> ONNXModelInterface::missing(const std::vector<std::string>& requiredInputs,
                                                     const std::vector<std::string>& metadataKeys) const {
    std::vector<std::string> absent;
    // Inputs come before metadata keys in the result, in the order asked for; an empty result
    // means that nothing is lacking.
    for (const auto& name : requiredInputs)
        if (!inputs.contains(name)) absent.push_back(name);
    for (const auto& key : metadataKeys)
        if (!metadata.contains(key)) absent.push_back(key);
    return absent;
}

} // namespace tarvish
