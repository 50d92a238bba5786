#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvish {

// What a model file offers to a runtime: its graph inputs and its metadata. The speech runtime ends
// the whole process when it is handed a file that is not a model of the kind it expects, so every
// model is checked against what its runtime requires before it is handed over.
struct ONNXModelInterface {
    std::set<std::string> inputs;
    std::map<std::string, std::string> metadata;

    // Nothing unless the file can be read and its top-level, graph and input messages are well formed
    // and it has a graph. The file is read mapped; large weights are skipped, not decoded.
    static std::optional<ONNXModelInterface> read(const std::filesystem::path& model);

    // The names of `inputs` and `metadataKeys` that the model lacks.
    std::vector<std::string> missing(const std::vector<std::string>& inputs,
                                     const std::vector<std::string>& metadataKeys) const;
};

} // namespace tarvish
