#pragma once

#include "TarvishCore/Support/MappedFile.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvish {

// A safetensors weights file, memory-mapped: an 8-byte little-endian header length, a JSON header naming
// each tensor's dtype, shape and byte range, then the tensors' bytes. Tensors are read in place.
class SafeTensors {
public:
    enum class DType { f32, i32, i64 };

    struct Tensor {
        DType dtype = DType::f32;
        std::vector<std::int64_t> shape;
        std::span<const std::byte> bytes;

        std::int64_t elements() const;
        // The values as floats; throws std::runtime_error when the tensor holds no F32 values.
        std::span<const float> floats() const;
        // The values of an integer tensor, widened; throws for a float tensor.
        std::vector<std::int64_t> integers() const;
    };

    // Throws std::runtime_error when the file cannot be read, its header does not parse, a tensor has
    // another dtype than F32, I32 or I64, or its byte range does not fit its shape and the file.
    explicit SafeTensors(const std::filesystem::path& file);

    // The named tensor; throws std::runtime_error when the file has none of that name.
    const Tensor& at(const std::string& name) const;
    bool contains(const std::string& name) const { return tensors_.count(name) > 0; }

private:
    std::unique_ptr<MappedFile> file_;
    std::map<std::string, Tensor> tensors_;
};

} // namespace tarvish
