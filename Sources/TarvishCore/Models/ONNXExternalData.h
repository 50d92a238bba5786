#pragma once

#include "TarvishCore/Support/UserFacingError.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Rewrites an ONNX model that carries its weights inside the file into a small graph whose large
// tensors point, through ONNX external data, at the byte positions where their bytes already lie in
// the unchanged model file. ONNX Runtime then reads those weights from the model file, mapped, instead
// of keeping a private copy. Only the graph, its inputs and initialisers and the rewritten tensors are
// decoded; every other byte is copied as it is.
namespace tarvish::ONNXExternalData {

enum class Failure {
    malformed, // the bytes are not a well-formed protobuf encoding where the rewrite must read them
    notBeside, // the graph file would not lie in the same folder as the model
};

class Error : public UserFacingError {
public:
    explicit Error(Failure failure);
    Failure failure() const { return failure_; }

private:
    Failure failure_;
};

// The rewritten bytes of `model`: every initialiser whose raw data holds at least `minBytes` bytes
// refers to `location` (the model file's name) at its own offset. With `overridableIntegerWeights`, and
// an ir_version above 3, every moved INT8 or UINT8 initialiser also becomes a graph input, which keeps
// ONNX Runtime from folding it into a private copy. Throws Error(malformed).
std::string rewrite(std::string_view model, const std::string& location, std::size_t minBytes,
                    bool overridableIntegerWeights);

// Writes the rewrite of the model file `model` to `graph` (same folder), atomically and only when its
// bytes change, and returns `graph`. Throws Error, or std::system_error for the files.
std::filesystem::path prepare(const std::filesystem::path& model, const std::filesystem::path& graph,
                              std::size_t minBytes, bool overridableIntegerWeights);

} // namespace tarvish::ONNXExternalData
