/*
 * Maps a weights file, checks its header once and then serves tensors by name as views into the
 * mapping. The constructor reads the header length, parses the JSON and accepts a tensor only if
 * its byte range matches its shape and lies inside the data section. Floats are handed out in
 * place, while integers are copied and widened to 64 bits. Errors found here are thrown as a
 * runtime error starting with "weights file: ".
 */
#include "TarvishCore/Isolation/SafeTensors.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace tarvish {
namespace {

std::runtime_error malformed(const std::string& what) { return std::runtime_error("weights file: " + what); }

std::size_t elementSize(SafeTensors::DType dtype) { return dtype == SafeTensors::DType::i64 ? 8 : 4; }

SafeTensors::DType dtypeNamed(const std::string& name, const std::string& tensor) {
    if (name == "F32") return SafeTensors::DType::f32;
    if (name == "I32") return SafeTensors::DType::i32;
    if (name == "I64") return SafeTensors::DType::i64;
    throw malformed("tensor " + tensor + " has the unsupported dtype " + name);
}

} // namespace

// An empty shape, a scalar, gives 1, and a dimension of 0 gives 0.
std::int64_t SafeTensors::Tensor::elements() const {
    std::int64_t count = 1;
    for (std::int64_t dimension : shape) count *= dimension;
    return count;
}

// The result is a view into the mapped file, not a copy, so it must not be used after the
// SafeTensors object that owns the mapping is gone.
std::span<const float> SafeTensors::Tensor::floats() const {
    if (dtype != DType::f32) throw malformed("a tensor read as floats holds integers");
    // The data section is 8-byte aligned in every file we write; a misaligned one is refused.
    if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(float) != 0)
        throw malformed("a float tensor is not aligned");
    return {reinterpret_cast<const float*>(bytes.data()), bytes.size() / sizeof(float)};
}

std::vector<std::int64_t> SafeTensors::Tensor::integers() const {
    std::vector<std::int64_t> values;
    if (dtype == DType::f32) throw malformed("a tensor read as integers holds floats");
    for (std::size_t at = 0; at < bytes.size(); at += elementSize(dtype)) {
        if (dtype == DType::i32) {
            std::int32_t value;
            // Copying the bytes avoids any alignment requirement, which is why integers need no
            // check like the one for floats.
            std::memcpy(&value, bytes.data() + at, sizeof value);
            values.push_back(value);
        } else {
            std::int64_t value;
            std::memcpy(&value, bytes.data() + at, sizeof value);
            values.push_back(value);
        }
    }
    return values;
}

SafeTensors::SafeTensors(const std::filesystem::path& path) {
    try {
        file_ = std::make_unique<MappedFile>(path);
    } catch (const std::exception& error) {
        throw malformed(error.what());
    }
    const std::string_view all = file_->bytes();
    if (all.size() < 8) throw malformed("too short");
    std::uint64_t headerLength = 0;
    // Goes from the highest byte down, so the result does not depend on the machine's byte order.
    // The bytes 16, 1 and six zeros give 1 * 256 + 16 = 272.
    for (int i = 7; i >= 0; --i) headerLength = headerLength << 8 | static_cast<unsigned char>(all[i]);
    // Subtracting on the right cannot wrap because at least 8 bytes are present, whereas adding 8
    // to a huge header length could.
    if (headerLength > all.size() - 8) throw malformed("the header runs past the end");
    // The last argument turns off exceptions; a parse failure gives a discarded value, which the
    // object check below rejects.
    const nlohmann::json header = nlohmann::json::parse(all.substr(8, headerLength), nullptr, false);
    if (!header.is_object()) throw malformed("the header is not a JSON object");
    const auto* data = reinterpret_cast<const std::byte*>(all.data()) + 8 + headerLength;
    const std::uint64_t dataLength = all.size() - 8 - headerLength;
    for (const auto& [name, entry] : header.items()) {
        // The format reserves this key for free-form text, so it has no dtype, shape or byte
        // range.
        if (name == "__metadata__") continue;
        // Only JSON errors, such as a missing key or a value of the wrong type, are reworded
        // below. The more precise errors thrown inside pass through unchanged.
        try {
            Tensor tensor;
            tensor.dtype = dtypeNamed(entry.at("dtype").get<std::string>(), name);
            std::uint64_t elements = 1;
            for (const auto& dimension : entry.at("shape")) {
                const auto size = dimension.get<std::int64_t>();
                if (size < 0) throw malformed("tensor " + name + " has a negative dimension");
                tensor.shape.push_back(size);
                elements *= static_cast<std::uint64_t>(size);
            }
            const auto begin = entry.at("data_offsets").at(0).get<std::uint64_t>();
            const auto end = entry.at("data_offsets").at(1).get<std::uint64_t>();
            // Offsets count from the start of the data section. An F32 tensor of shape {2, 3}
            // needs 6 * 4 = 24 bytes, so 0 to 24 fits and 0 to 20 is refused. Testing the order
            // first keeps the subtraction from wrapping.
            if (begin > end || end > dataLength || end - begin != elements * elementSize(tensor.dtype))
                throw malformed("tensor " + name + " has a byte range that does not fit");
            tensor.bytes = {data + begin, static_cast<std::size_t>(end - begin)};
            tensors_.emplace(name, std::move(tensor));
        } catch (const nlohmann::json::exception&) {
            throw malformed("tensor " + name + " is described incompletely");
        }
    }
}

const SafeTensors::Tensor& SafeTensors::at(const std::string& name) const {
    const auto found = tensors_.find(name);
    if (found == tensors_.end()) throw malformed("no tensor " + name);
    return found->second;
}

} // namespace tarvish
