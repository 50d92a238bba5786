/*
 * Wraps the runtime's C interface in a class that owns one loaded model and runs it on named
 * tensors. Functions are reached by slot number through a copied prefix of the runtime's pointer
 * table, and a failed status becomes an ORTError, except that a failed load with external weights
 * leads to a plain load instead. Small owner classes release options, values and shape
 * descriptions even when an exception passes through. Construction sets up the process-wide
 * environment, the options, the session and the memory description in that order; running a model
 * and listing its inputs then take the session's lock.
 */
#include "TarvishCore/Isolation/ORTSession.h"

#include "TarvishCore/Models/ONNXExternalData.h"
#include "TarvishCore/Support/MappedFile.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>

// Our own declarations of the part of ONNX Runtime's C interface that we call. The runtime hands out
// its functions as a table of pointers; the slots below are those of API version 28 of the library that
// ships beside the speech runtime.
struct OrtStatus;
struct OrtEnv;
struct OrtSessionOptions;
struct OrtValue;
struct OrtRunOptions;
struct OrtTensorTypeAndShapeInfo;
struct OrtAllocator;
struct OrtApi;

extern "C" {
struct OrtApiBase {
    const OrtApi* (*GetApi)(std::uint32_t version);
    const char* (*GetVersionString)();
};
const OrtApiBase* OrtGetApiBase();
}

static_assert(sizeof(void*) == 8, "the runtime's function table is read as 8-byte slots");
// `GetApi` has to be the first of exactly two pointers, because the runtime's own structure is
// read through this declaration.
static_assert(offsetof(OrtApiBase, GetApi) == 0 && sizeof(OrtApiBase) == 16);

namespace tarvish {
namespace {

constexpr std::uint32_t apiVersion = 28;
constexpr int loggingLevelError = 3;
constexpr int graphOptimizationAll = 99;
constexpr int arenaAllocator = 1;
constexpr int memTypeDefault = 0;
constexpr int elementFloat = 1;
constexpr int elementInt32 = 6;
constexpr int elementInt64 = 7;
constexpr std::size_t externalMinBytes = 1024;

// Each value is an index into the function table and belongs to the version in `apiVersion`, so
// the two must change together. `slotCount` takes the value after the last entry, here 131, and
// sizes the copied prefix. A slot with a higher number must therefore be added at the end, just
// before `slotCount`.
enum Slot : std::size_t {
    GetErrorMessage = 2,
    CreateEnv = 3,
    CreateSession = 7,
    CreateSessionFromArray = 8,
    Run = 9,
    CreateSessionOptions = 10,
    DisableCpuMemArena = 19,
    SetSessionGraphOptimizationLevel = 23,
    SetIntraOpNumThreads = 24,
    SetInterOpNumThreads = 25,
    SessionGetInputCount = 30,
    SessionGetInputName = 36,
    CreateTensorWithDataAsOrtValue = 49,
    GetTensorMutableData = 51,
    GetTensorElementType = 60,
    GetDimensionsCount = 61,
    GetDimensions = 62,
    GetTensorTypeAndShape = 65,
    CreateCpuMemoryInfo = 69,
    AllocatorFree = 76,
    GetAllocatorWithDefaultOptions = 78,
    ReleaseStatus = 93,
    ReleaseMemoryInfo = 94,
    ReleaseSession = 95,
    ReleaseValue = 96,
    ReleaseTensorTypeAndShapeInfo = 99,
    ReleaseSessionOptions = 100,
    AddSessionConfigEntry = 130,
    slotCount,
};

using Fn = void (*)();

// The copied prefix of the function table, with the signature of each slot we call.
class Api {
public:
    static const Api& shared() {
        static const Api api;
        return api;
    }

    // Nothing checks `Signature` against the slot. The caller must spell out the exact C function
    // type, since calling through a wrong one is undefined behaviour.
    template <Slot slot, typename Signature>
    Signature* at() const {
        return reinterpret_cast<Signature*>(slots_[slot]);
    }

private:
    // The runtime returns a null table for a version it does not support. Without a table there is
    // no function to make an error message with, so the process ends here instead of throwing.
    Api() {
        const OrtApiBase* base = OrtGetApiBase();
        const OrtApi* table = base ? base->GetApi(apiVersion) : nullptr;
        if (!table) {
            std::fprintf(stderr, "ONNX Runtime does not offer version %u of its interface\n", apiVersion);
            std::abort();
        }
        const auto* entries = reinterpret_cast<const Fn*>(table);
        // Reads entries 0 to 130 only; the table may be longer, but it must not be shorter.
        for (std::size_t i = 0; i < slotCount; ++i) slots_[i] = entries[i];
    }

    std::array<Fn, slotCount> slots_{};
};

const Api& api() { return Api::shared(); }

// Throws the runtime's message of a failed call; no status is success.
void check(OrtStatus* status) {
    if (!status) return;
    const char* text = api().at<GetErrorMessage, const char*(const OrtStatus*)>()(status);
    // The text belongs to the status, so it is copied before the status is released. A null or
    // empty text is replaced, so the exception still says something.
    std::string message = text && *text ? text : "unknown error";
    api().at<ReleaseStatus, void(OrtStatus*)>()(status);
    throw ORTSession::ORTError(std::move(message));
}

// The process's one environment, made on the first session creation. Its failure fails that creation
// and every later one with the runtime's message.
OrtEnv* environment() {
    // The outcome of the single attempt: either the environment or the exception that prevented
    // it.
    struct Made {
        OrtEnv* env = nullptr;
        std::exception_ptr failure;
    };
    // The exception is stored instead of leaving the initialiser, because a static whose
    // initialiser throws counts as uninitialised and would be tried again on the next call.
    // Initialisation of a local static is also thread-safe, so sessions created at the same time
    // share one attempt.
    static const Made made = [] {
        Made result;
        try {
            check(api().at<CreateEnv, OrtStatus*(int, const char*, OrtEnv**)>()(loggingLevelError, "corvane",
                                                                                 &result.env));
        } catch (...) {
            result.failure = std::current_exception();
        }
        return result;
    }();
    if (made.failure) std::rethrow_exception(made.failure);
    return made.env;
}

// Session options that are released however construction ends.
class Options {
public:
    Options() { check(api().at<CreateSessionOptions, OrtStatus*(OrtSessionOptions**)>()(&options_)); }
    ~Options() {
        if (options_) api().at<ReleaseSessionOptions, void(OrtSessionOptions*)>()(options_);
    }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    OrtSessionOptions* get() const { return options_; }
    void addEntry(const char* key, const std::string& value) const {
        check(api().at<AddSessionConfigEntry, OrtStatus*(OrtSessionOptions*, const char*, const char*)>()(
            options_, key, value.c_str()));
    }

private:
    OrtSessionOptions* options_ = nullptr;
};

// The values made for one run, released at its end.
class Values {
public:
    // All entries start as null, so when making one value fails partway through, the destructor
    // releases the earlier ones and skips the rest.
    explicit Values(std::size_t count) : values_(count, nullptr) {}
    ~Values() {
        for (OrtValue* value : values_)
            if (value) api().at<ReleaseValue, void(OrtValue*)>()(value);
    }
    Values(const Values&) = delete;
    Values& operator=(const Values&) = delete;

    OrtValue** data() { return values_.data(); }
    OrtValue*& operator[](std::size_t i) { return values_[i]; }
    std::size_t size() const { return values_.size(); }

private:
    std::vector<OrtValue*> values_;
};

// Owns the runtime's description of a tensor's element type and dimensions, and releases it even
// if a later query throws.
class TypeAndShape {
public:
    explicit TypeAndShape(OrtValue* value) {
        check(api().at<GetTensorTypeAndShape, OrtStatus*(const OrtValue*, OrtTensorTypeAndShapeInfo**)>()(value,
                                                                                                        &info_));
    }
    ~TypeAndShape() {
        if (info_) api().at<ReleaseTensorTypeAndShapeInfo, void(OrtTensorTypeAndShapeInfo*)>()(info_);
    }
    TypeAndShape(const TypeAndShape&) = delete;
    TypeAndShape& operator=(const TypeAndShape&) = delete;

    int elementType() const {
        int type = 0;
        check(api().at<GetTensorElementType, OrtStatus*(const OrtTensorTypeAndShapeInfo*, int*)>()(info_, &type));
        return type;
    }
    // Asks for the number of dimensions first, because the runtime writes the sizes into a buffer
    // that the caller must provide at the right length.
    std::vector<std::int64_t> shape() const {
        std::size_t count = 0;
        check(api().at<GetDimensionsCount, OrtStatus*(const OrtTensorTypeAndShapeInfo*, std::size_t*)>()(info_,
                                                                                                       &count));
        std::vector<std::int64_t> dimensions(count);
        check(api().at<GetDimensions, OrtStatus*(const OrtTensorTypeAndShapeInfo*, std::int64_t*, std::size_t)>()(
            info_, dimensions.data(), count));
        return dimensions;
    }

private:
    OrtTensorTypeAndShapeInfo* info_ = nullptr;
};

// Negative (unknown) dimensions count as 0; a tensor without dimensions holds one element.
std::size_t elementCount(const std::vector<std::int64_t>& shape) {
    // The product starts at 1 so that an empty shape, a scalar, counts one element. A shape of {2,
    // 3, 4} gives 24, and {-1, 3} gives 0.
    std::size_t count = 1;
    for (std::int64_t dimension : shape) count *= dimension > 0 ? static_cast<std::size_t>(dimension) : 0;
    return count;
}

} // namespace

ORTSession::Tensor::Tensor(std::vector<float> values, std::vector<std::int64_t> shape)
    : data(std::move(values)), shape(std::move(shape)) {}

ORTSession::Tensor ORTSession::Tensor::ofInt32(std::vector<std::int32_t> values, std::vector<std::int64_t> shape) {
    // The float data stays empty; the presence of `int32` is what makes `run` pass the tensor as
    // integers.
    Tensor tensor({}, std::move(shape));
    tensor.int32 = std::move(values);
    return tensor;
}

ORTSession::Tensor ORTSession::Tensor::ofInt64(std::vector<std::int64_t> values, std::vector<std::int64_t> shape) {
    Tensor tensor({}, std::move(shape));
    tensor.int64 = std::move(values);
    return tensor;
}

// The base class is initialised before the member, so the prefixed text is built from `message`
// before it is moved away.
ORTSession::ORTError::ORTError(std::string message)
    : UserFacingError("ONNX Runtime: " + message), message_(std::move(message)) {}

// The destructor does not run for an object whose constructor throws, so the handler at the end
// releases whatever was already created before passing the exception on.
ORTSession::ORTSession(const std::filesystem::path& model, int threads, bool externalWeights, bool prepack) {
    try {
        OrtEnv* env = environment();
        const Options options;
        check(api().at<SetIntraOpNumThreads, OrtStatus*(OrtSessionOptions*, int)>()(options.get(), threads));
        check(api().at<SetInterOpNumThreads, OrtStatus*(OrtSessionOptions*, int)>()(options.get(), 1));
        check(api().at<SetSessionGraphOptimizationLevel, OrtStatus*(OrtSessionOptions*, int)>()(
            options.get(), graphOptimizationAll));
        // Without the arena, memory for a run is allocated and freed directly instead of being
        // kept in a growing pool between runs.
        check(api().at<DisableCpuMemArena, OrtStatus*(OrtSessionOptions*)>()(options.get()));
        if (!prepack) options.addEntry("session.disable_prepacking", "1");

        if (externalWeights) {
            std::string graph;
            try {
                // The mapping lasts only for this block. `graph` is a string of its own, so it can
                // still be used when the session is created below.
                const MappedFile file(model);
                graph = ONNXExternalData::rewrite(file.bytes(), model.filename().string(), externalMinBytes, false);
            } catch (const std::exception&) {
                graph.clear(); // an unreadable or unrewritable file loads the plain way
            }
            if (!graph.empty()) {
                // A model loaded from memory has no path of its own. The rewritten graph is given
                // just the model's file name, and this entry tells the runtime in which folder to
                // look for it.
                options.addEntry("session.model_external_initializers_file_folder_path",
                                 model.parent_path().string());
                OrtStatus* status = api().at<CreateSessionFromArray, OrtStatus*(const OrtEnv*, const void*, std::size_t,
                                                                                const OrtSessionOptions*, OrtSession**)>()(
                    env, graph.data(), graph.size(), options.get(), &session_);
                // A failure here is not reported: its status is released and the session stays
                // null, which sends control to the plain load below.
                if (status) {
                    api().at<ReleaseStatus, void(OrtStatus*)>()(status);
                    session_ = nullptr;
                } else {
                    weightsExternal_ = true;
                }
            }
        }
        // Reached without a session in three cases: external weights were not requested, the
        // rewrite gave nothing, or the runtime refused the rewritten graph. An error of this load
        // is final and is thrown.
        if (!session_)
            check(api().at<CreateSession, OrtStatus*(const OrtEnv*, const char*, const OrtSessionOptions*,
                                                     OrtSession**)>()(env, model.string().c_str(), options.get(),
                                                                      &session_));
        // Describes ordinary CPU memory. `run` passes it along with each input, whose buffer
        // belongs to the caller and not to the runtime.
        check(api().at<CreateCpuMemoryInfo, OrtStatus*(int, int, OrtMemoryInfo**)>()(arenaAllocator, memTypeDefault,
                                                                                    &memInfo_));
    } catch (...) {
        release();
        throw;
    }
}

ORTSession::~ORTSession() { release(); }

// Skips null pointers and resets both to null, so it works on a half-built object and does no harm
// when called twice.
void ORTSession::release() {
    if (session_) api().at<ReleaseSession, void(OrtSession*)>()(session_);
    if (memInfo_) api().at<ReleaseMemoryInfo, void(OrtMemoryInfo*)>()(memInfo_);
    session_ = nullptr;
    memInfo_ = nullptr;
}

std::vector<std::string> ORTSession::inputNames() {
    const std::lock_guard guard(lock_);
    OrtAllocator* allocator = nullptr;
    check(api().at<GetAllocatorWithDefaultOptions, OrtStatus*(OrtAllocator**)>()(&allocator));
    std::size_t count = 0;
    check(api().at<SessionGetInputCount, OrtStatus*(const OrtSession*, std::size_t*)>()(session_, &count));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        check(api().at<SessionGetInputName, OrtStatus*(const OrtSession*, std::size_t, OrtAllocator*, char**)>()(
            session_, i, allocator, &name));
        if (!name) continue;
        names.emplace_back(name);
        // The runtime allocated the name with this allocator, so it must be freed through the same
        // one, after the copy above has been made.
        check(api().at<AllocatorFree, OrtStatus*(OrtAllocator*, void*)>()(allocator, name));
    }
    return names;
}

std::vector<ORTSession::Tensor> ORTSession::run(const std::vector<std::pair<std::string, Tensor>>& inputs,
                                                const std::vector<std::string>& outputs) {
    // Held until the outputs are copied, so a second caller waits for the whole run and not just
    // for the runtime call.
    const std::lock_guard guard(lock_);
    Values inputValues(inputs.size());
    std::vector<const char*> inputNames, outputNames;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const Tensor& tensor = inputs[i].second;
        // The runtime only reads its inputs.
        void* values = static_cast<void*>(const_cast<float*>(tensor.data.data()));
        std::size_t bytes = tensor.data.size() * sizeof(float);
        // Float is the default. A present `int32` takes precedence over `int64`, and either one
        // replaces the pointer, the byte count and the type together.
        int type = elementFloat;
        if (tensor.int32) {
            values = static_cast<void*>(const_cast<std::int32_t*>(tensor.int32->data()));
            bytes = tensor.int32->size() * sizeof(std::int32_t);
            type = elementInt32;
        } else if (tensor.int64) {
            values = static_cast<void*>(const_cast<std::int64_t*>(tensor.int64->data()));
            bytes = tensor.int64->size() * sizeof(std::int64_t);
            type = elementInt64;
        }
        // The value made here refers to the caller's buffer without copying it. `inputs` must
        // therefore stay alive and unchanged until the run is over, which holding it by reference
        // for the whole call ensures.
        check(api().at<CreateTensorWithDataAsOrtValue, OrtStatus*(const OrtMemoryInfo*, void*, std::size_t,
                                                                  const std::int64_t*, std::size_t, int, OrtValue**)>()(
            memInfo_, values, bytes, tensor.shape.data(), tensor.shape.size(), type, &inputValues[i]));
        // These are pointers into the strings of `inputs`, as the ones below point into `outputs`;
        // neither vector may change before the run.
        inputNames.push_back(inputs[i].first.c_str());
    }
    for (const std::string& name : outputs) outputNames.push_back(name.c_str());

    // Null entries ask the runtime to allocate the outputs itself. `Values` then owns them and
    // releases them on return or when a check below throws.
    Values outputValues(outputs.size());
    check(api().at<Run, OrtStatus*(OrtSession*, const OrtRunOptions*, const char* const*, const OrtValue* const*,
                                   std::size_t, const char* const*, std::size_t, OrtValue**)>()(
        session_, nullptr, inputNames.data(), inputValues.data(), inputValues.size(), outputNames.data(),
        outputNames.size(), outputValues.data()));

    std::vector<Tensor> results;
    results.reserve(outputs.size());
    for (std::size_t i = 0; i < outputValues.size(); ++i) {
        const TypeAndShape info(outputValues[i]);
        if (info.elementType() != elementFloat)
            throw ORTError("output " + outputs[i] + " is not a float tensor (element type " +
                           std::to_string(info.elementType()) + ")");
        Tensor tensor({}, info.shape());
        void* data = nullptr;
        check(api().at<GetTensorMutableData, OrtStatus*(OrtValue*, void**)>()(outputValues[i], &data));
        const std::size_t count = elementCount(tensor.shape);
        // The elements are copied out because the runtime's buffer disappears when `outputValues`
        // is destroyed. With no elements the data stays empty while the shape is still returned.
        if (data && count > 0) tensor.data.assign(static_cast<const float*>(data), static_cast<const float*>(data) + count);
        results.push_back(std::move(tensor));
    }
    return results;
}

} // namespace tarvish
