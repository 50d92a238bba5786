#pragma once

#include "TarvishCore/Support/UserFacingError.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct OrtSession;
struct OrtMemoryInfo;

namespace tarvish {

// One ONNX model loaded on the CPU, run on named tensors. Every session of the process shares one
// runtime environment; runs on one session are serialised, different sessions run in parallel.
class ORTSession {
public:
    struct Tensor {
        std::vector<float> data; // float values, row-major; unused when int32 or int64 is present
        std::vector<std::int64_t> shape;
        std::optional<std::vector<std::int32_t>> int32; // present: a 32-bit integer tensor
        std::optional<std::vector<std::int64_t>> int64; // present: a 64-bit integer tensor

        Tensor(std::vector<float> values, std::vector<std::int64_t> shape);
        static Tensor ofInt32(std::vector<std::int32_t> values, std::vector<std::int64_t> shape);
        static Tensor ofInt64(std::vector<std::int64_t> values, std::vector<std::int64_t> shape);
    };

    // A runtime failure: "ONNX Runtime: " and the runtime's message.
    class ORTError : public UserFacingError {
    public:
        explicit ORTError(std::string message);
        const std::string& message() const { return message_; }

    private:
        std::string message_;
    };

    // Loads `model` with `threads` intra-operation threads. With `externalWeights` the weights of 1,024
    // bytes or more are read by the runtime from the model file in place (falling back to a plain load);
    // `prepack` leaves the runtime's weight prepacking on. Throws ORTError.
    ORTSession(const std::filesystem::path& model, int threads, bool externalWeights, bool prepack);
    ~ORTSession();
    ORTSession(const ORTSession&) = delete;
    ORTSession& operator=(const ORTSession&) = delete;

    // One float tensor per name of `outputs`, in their order. The inputs are handed to the runtime in
    // place. Throws ORTError, also for an output that is not a float tensor.
    std::vector<Tensor> run(const std::vector<std::pair<std::string, Tensor>>& inputs,
                            const std::vector<std::string>& outputs);

    // The names of the model's inputs, in the model's order. Throws ORTError.
    std::vector<std::string> inputNames();

    // The session was made from the graph whose large weights stay in the model file.
    bool weightsExternal() const { return weightsExternal_; }

private:
    void release();

    OrtSession* session_ = nullptr;
    OrtMemoryInfo* memInfo_ = nullptr;
    bool weightsExternal_ = false;
    std::mutex lock_;
};

} // namespace tarvish
