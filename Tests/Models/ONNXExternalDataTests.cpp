/*
 * Builds small ONNX messages by hand, passes them through ONNXExternalData::rewrite and reads the
 * result back field by field. The rewrite replaces the raw data of large tensors by a reference to
 * its place in the model file, so the tests compare offsets and bytes with the original, and check
 * that other fields stay untouched. The PreparedGraph tests do the same with files: a small speech
 * model is prepared in a temporary folder, then checked by Python's onnx package and by running
 * both graphs in the recognizer. The last test reads a model's inputs and metadata.
 */
#include "Support/SpeechFixtures.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/ASR/SenseVoiceRecognizer.h"
#include "TarvishCore/Models/ONNXExternalData.h"
#include "TarvishCore/Models/ONNXModelInterface.h"
#include "TarvishCore/Models/ProtobufWire.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using namespace ProtobufWire;

constexpr std::uint64_t FLOAT = 1, UINT8 = 2, INT8 = 3;

// Encoded ONNX messages, built field by field.
std::string tensor(const std::string& name, std::uint64_t dataType, const std::vector<std::uint64_t>& dims,
                   std::size_t rawBytes, const std::string& extra = "") {
    // The field numbers are those of ONNX's TensorProto: 1 dims, 2 data_type, 8 name, 9 raw_data.
    // Nothing makes dims and rawBytes agree but the caller; 0 bytes leaves raw_data out, and
    // `extra` adds encoded fields at the end.
    std::string t;
    for (auto dim : dims) appendVarintField(t, 1, dim);
    appendVarintField(t, 2, dataType);
    append(t, 8, name);
    std::string raw(rawBytes, '\0');
    // The bytes go up in steps of 7, so they repeat after 256 and not sooner: data read from an
    // offset wrong by 1 to 255 does not match.
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<char>(i * 7 + name.size());
    if (rawBytes > 0) append(t, 9, raw);
    return t + extra;
}

std::string input(const std::string& name) {
    std::string valueInfo;
    append(valueInfo, 1, name);
    return valueInfo;
}

// The inputs (field 11) are written before the initializers (field 5), so an input added by the
// rewrite can be told by its place at the end. Field 1 holds text that is no encoded node, which
// shows that nodes are copied unread.
std::string graph(const std::vector<std::string>& initializers, const std::vector<std::string>& inputs = {}) {
    std::string g;
    append(g, 1, "node-bytes-copied-as-they-are");
    for (const auto& name : inputs) append(g, 11, input(name));
    for (const auto& t : initializers) append(g, 5, t);
    return g;
}

std::string model(std::uint64_t irVersion, const std::string& graphBytes, const std::string& trailing = "") {
    std::string m;
    appendVarintField(m, 1, irVersion);
    append(m, 2, "corvane-tests");
    append(m, 7, graphBytes);
    return m + trailing;
}

// A field's value is a range of positions in `bytes`, not a copy. To read a nested message, pass
// that range with the same `bytes`.
std::vector<Field> fieldsOf(std::string_view bytes, Range range) {
    std::vector<Field> found;
    fields(bytes, range, [&](const Field& field) { found.push_back(field); });
    return found;
}

// The graph of rewritten bytes, read back.
struct ReadGraph {
    std::string bytes;
    Range graph;

    std::vector<Field> all() const {
        for (const Field& field : fieldsOf(bytes, {0, bytes.size()}))
            if (field.number == 7) return fieldsOf(bytes, field.value);
        return {};
    }
    std::vector<Field> numbered(std::uint64_t number) const {
        std::vector<Field> found;
        for (const Field& field : all())
            if (field.number == number) found.push_back(field);
        return found;
    }
    std::string stringField(Range message, std::uint64_t number) const {
        // The wire type is checked too, because a varint's range holds a number and not text. The
        // first match wins; a missing field reads as an empty string.
        for (const Field& field : fieldsOf(bytes, message))
            if (field.number == number && field.wire == lengthDelimited) return std::string(slice(bytes, field.value));
        return "";
    }
    // The initialiser called `name`: its payload.
    Range initializer(const std::string& name) const {
        for (const Field& field : numbered(5))
            if (stringField(field.value, 8) == name) return field.value;
        ADD_FAILURE() << "no initializer " << name;
        return {};
    }
    std::map<std::string, std::string> externalData(const std::string& name) const {
        std::map<std::string, std::string> entries;
        for (const Field& field : fieldsOf(bytes, initializer(name)))
            if (field.number == 13) entries[stringField(field.value, 1)] = stringField(field.value, 2);
        return entries;
    }
    std::vector<std::string> inputs() const {
        std::vector<std::string> names;
        for (const Field& field : numbered(11)) names.push_back(stringField(field.value, 1));
        return names;
    }
};

ReadGraph rewritten(const std::string& bytes, bool integerInputs = true) {
    return {ONNXExternalData::rewrite(bytes, "model.onnx", 1024, integerInputs), {}};
}

std::string payloadOf(const std::string& bytes, const std::string& initializerName) {
    return std::string(slice(bytes, ReadGraph{bytes, {}}.initializer(initializerName)));
}

TEST(ONNXExternalData, MovesRawDataOfAtLeastMinBytesToItsPlaceInTheModelFile) {
    // One tensor sits on the limit of 1024 bytes and the other one byte below, so the limit itself
    // has to count as large.
    const std::string original = model(7, graph({tensor("big", FLOAT, {256}, 1024), tensor("small", FLOAT, {255}, 1023)}));
    const ReadGraph out = rewritten(original);

    const auto entries = out.externalData("big");
    EXPECT_EQ(entries.at("location"), "model.onnx");
    EXPECT_EQ(entries.at("length"), "1024");
    const std::string bigRaw = [&] {
        for (const Field& field : fieldsOf(original, ReadGraph{original, {}}.initializer("big")))
            if (field.number == 9) return std::string(slice(original, field.value));
        return std::string();
    }();
    // The offset counts from the start of the original file, not of the graph or the tensor, since
    // a loader seeks to it in the model file.
    EXPECT_EQ(original.substr(std::stoul(entries.at("offset")), 1024), bigRaw);
    bool external = false, hasRaw = false;
    for (const Field& field : fieldsOf(out.bytes, out.initializer("big"))) {
        // In field 14, data_location, 1 stands for EXTERNAL. A loader needs it to follow the
        // entries, and raw_data must be gone because a tensor keeps its data in one place.
        if (field.number == 14) external = varintValue(out.bytes, field.value) == 1;
        if (field.number == 9) hasRaw = true;
    }
    EXPECT_TRUE(external);
    EXPECT_FALSE(hasRaw);

    EXPECT_TRUE(out.externalData("small").empty());
    EXPECT_EQ(payloadOf(out.bytes, "small"), payloadOf(original, "small"));
    EXPECT_LT(out.bytes.size(), original.size());
}

// Each tensor has its own reason to be passed over: entries that already name a file, a
// data_location that is already written, even as the default 0, or no raw_data. None holds
// integers, so no input is added and the output must equal the original byte for byte.
TEST(ONNXExternalData, LeavesExternalAndTypedTensorsAsTheyAre) {
    std::string location;
    append(location, 13, [] {
        std::string e;
        append(e, 1, "location");
        append(e, 2, "elsewhere.bin");
        return e;
    }());
    std::string dataLocation;
    appendVarintField(dataLocation, 14, 0);
    std::string floatData(4096, '\1');
    std::string typed;
    append(typed, 4, floatData); // packed float_data, no raw_data
    const std::string original = model(7, graph({tensor("external", FLOAT, {512}, 2048, location),
                                                 tensor("located", FLOAT, {512}, 2048, dataLocation),
                                                 tensor("typed", FLOAT, {1024}, 0, typed)}));
    const ReadGraph out = rewritten(original);
    EXPECT_EQ(out.bytes, original);
}

// From ir_version 4 an initializer may be missing from the graph's inputs, and one that is listed
// there is a default the caller can override, not a constant.
TEST(ONNXExternalData, IntegerWeightsBecomeGraphInputsFromIrVersionFour) {
    const auto inputsAfter = [](std::uint64_t irVersion, bool flag, const std::vector<std::string>& existing) {
        return rewritten(model(irVersion, graph({tensor("int8", INT8, {256, 80}, 256 * 80), tensor("uint8", UINT8, {2048}, 2048),
                                                 tensor("float", FLOAT, {512}, 2048), tensor("tiny", INT8, {8}, 8)},
                                                existing)),
                         flag)
            .inputs();
    };
    // "float" is large enough but holds no integers, and "tiny" has 8 bytes, far below 1024. The
    // added names follow the existing input in the order of the initializers; the next case shows
    // that a name already there is not added twice.
    EXPECT_EQ(inputsAfter(7, true, {"x"}), (std::vector<std::string>{"x", "int8", "uint8"}));
    EXPECT_EQ(inputsAfter(4, true, {"int8"}), (std::vector<std::string>{"int8", "uint8"}));
    EXPECT_EQ(inputsAfter(3, true, {"x"}), (std::vector<std::string>{"x"}));
    EXPECT_EQ(inputsAfter(7, false, {"x"}), (std::vector<std::string>{"x"}));

    // The added input carries the weight's element type and shape.
    const ReadGraph out = rewritten(model(7, graph({tensor("int8", INT8, {256, 80}, 256 * 80)})));
    const Field added = out.numbered(11).at(0);
    std::string expectedType;
    {
        // Built from the inside out, because a nested message is written with its length: the
        // dimensions, the shape, the tensor type with its element type, and the type around it.
        std::string shape, dim256, dim80, tensorType;
        appendVarintField(dim256, 1, 256);
        appendVarintField(dim80, 1, 80);
        append(shape, 1, dim256);
        append(shape, 1, dim80);
        appendVarintField(tensorType, 1, INT8);
        append(tensorType, 2, shape);
        append(expectedType, 1, tensorType);
    }
    EXPECT_EQ(out.stringField(added.value, 2), expectedType);
    // The new inputs come after every other field of the graph.
    EXPECT_EQ(out.all().back().number, 11u);
}

// The graph shrinks but keeps its place between fields 2 and 14, and what follows it is copied
// unchanged, a length-delimited field and a varint alike.
TEST(ONNXExternalData, KeepsEveryOtherTopLevelFieldInOrder) {
    std::string trailing;
    append(trailing, 14, "metadata entry");
    appendVarintField(trailing, 20, 42);
    const std::string original = model(8, graph({tensor("w", FLOAT, {1024}, 4096)}), trailing);
    const std::string out = ONNXExternalData::rewrite(original, "model.onnx", 1024, true);
    std::vector<std::uint64_t> numbers;
    for (const Field& field : fieldsOf(out, {0, out.size()})) numbers.push_back(field.number);
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 2, 7, 14, 20}));
    EXPECT_TRUE(std::string_view(out).ends_with(trailing));
}

TEST(ONNXExternalData, MalformedBytesAreRefused) {
    const std::string valid = model(7, graph({tensor("w", FLOAT, {1024}, 4096)}));
    // The lengths of the graph and the initializer are right here, so the error shows only when
    // the rewrite reads inside the initializer.
    std::string badInitializer = model(7, [] {
        std::string g;
        append(g, 5, std::string("\x0a\xff", 2)); // a length that runs past its message
        return g;
    }());
    // In turn: a graph whose length runs one byte past the end, a field number of 0, a
    // start-of-group wire type, a varint whose next byte is missing, and the bad initializer.
    // Lengths are given because a zero byte would end a plain literal.
    for (const std::string& bytes : {valid.substr(0, valid.size() - 1), std::string("\x00\x01", 2), std::string("\x0b", 1),
                                     std::string("\x08\x80", 2), badInitializer}) {
        try {
            ONNXExternalData::rewrite(bytes, "model.onnx", 1024, true);
            ADD_FAILURE() << "accepted malformed bytes";
        } catch (const ONNXExternalData::Error& error) {
            EXPECT_EQ(error.failure(), ONNXExternalData::Failure::malformed);
        }
    }
}

class PreparedGraph : public ::testing::Test {
protected:
    void SetUp() override { fs::copy_file(testing::tinySenseVoice / "model.int8.onnx", folder / "model.int8.onnx"); }
    fs::path prepare() { return ONNXExternalData::prepare(folder / "model.int8.onnx", folder / "model.int8.mapped.onnx", 1024, true); }

    testing::TemporaryFolder folder;
};

TEST_F(PreparedGraph, IsWrittenOnlyWhenItsBytesChange) {
    EXPECT_EQ(prepare(), folder / "model.int8.mapped.onnx");
    const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(folder / "model.int8.mapped.onnx", earlier);
    prepare();
    EXPECT_EQ(fs::last_write_time(folder / "model.int8.mapped.onnx"), earlier);

    std::ofstream(folder / "model.int8.mapped.onnx") << "stale";
    prepare();
    EXPECT_NE(fs::last_write_time(folder / "model.int8.mapped.onnx"), earlier);
    EXPECT_NE(Files::read(folder / "model.int8.mapped.onnx"), "stale");
}

// An external location is taken relative to the folder of the graph file, so a graph elsewhere
// would look for the model in the wrong folder.
TEST_F(PreparedGraph, MustLieBesideTheModel) {
    fs::create_directory(folder / "other");
    try {
        ONNXExternalData::prepare(folder / "model.int8.onnx", folder / "other/graph.onnx", 1024, true);
        FAIL() << "prepared a graph in another folder";
    } catch (const ONNXExternalData::Error& error) {
        EXPECT_EQ(error.failure(), ONNXExternalData::Failure::notBeside);
    }
    EXPECT_FALSE(fs::exists(folder / "other/graph.onnx"));
    // What counts is the folder the path leads to, not its text: other/.. is the model's folder
    // again.
    EXPECT_NO_THROW(ONNXExternalData::prepare(folder / "model.int8.onnx", folder / "other/../graph.onnx", 1024, true));
}

// Debian's ONNX implementation reads the graph with its external data and compares every tensor with
// the original; it prints the graph's input names.
std::string checkedByOnnx(const fs::path& graphFile, const fs::path& modelFile) {
    // A failed assertion or check ends Python with a status other than 0, which pclose hands back.
    // onnx.load looks for external data in the graph's own folder, so the model has to lie there
    // under its recorded name.
    const std::string script = R"(
import sys, numpy, onnx
from onnx import numpy_helper
graph, original = onnx.load(sys.argv[1]), onnx.load(sys.argv[2])
onnx.checker.check_model(graph)
before = {t.name: numpy_helper.to_array(t) for t in original.graph.initializer}
after = {t.name: numpy_helper.to_array(t) for t in graph.graph.initializer}
assert before.keys() == after.keys()
for name in before:
    assert before[name].dtype == after[name].dtype and numpy.array_equal(before[name], after[name]), name
print(" ".join(sorted(i.name for i in graph.graph.input)))
)";
    const fs::path scriptFile = graphFile.parent_path() / "check.py";
    std::ofstream(scriptFile) << script;
    const std::string command = "/usr/bin/python3 " + scriptFile.string() + " " + graphFile.string() + " " + modelFile.string();
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // A pipe that did not open gives -1, so the check below fails instead of passing on empty
    // output.
    const int status = pipe ? ::pclose(pipe) : -1;
    EXPECT_EQ(status, 0) << output;
    return output;
}

TEST_F(PreparedGraph, HoldsTheSameTensorsAndLoadsInTheRuntimeWithTheSameResults) {
    const fs::path graphFile = prepare();
    // weights_q is the integer weight that the rewrite has listed; the other four are the model's
    // own inputs.
    EXPECT_EQ(checkedByOnnx(graphFile, folder / "model.int8.onnx"), "language text_norm weights_q x x_length\n");
    EXPECT_LT(fs::file_size(graphFile), fs::file_size(folder / "model.int8.onnx"));

    fs::copy_file(testing::tinySenseVoice / "tokens.txt", folder / "tokens.txt");
    SenseVoiceRecognizer plain(folder.path(), std::nullopt, 1, "model.int8.onnx");
    SenseVoiceRecognizer mapped(folder.path(), std::nullopt, 1, "model.int8.mapped.onnx");
    const auto hello = testing::recording("hello");
    for (const auto& audio : {hello, testing::joined({hello, testing::silence(1), hello}), testing::silence(1)}) {
        const Transcript expected = plain.transcribe(audio, testing::sampleRate);
        const Transcript actual = mapped.transcribe(audio, testing::sampleRate);
        EXPECT_EQ(actual.text, expected.text);
        EXPECT_EQ(actual.language, expected.language);
    }
    // Two equal results could still both be wrong, so one is held to the known word.
    EXPECT_EQ(mapped.transcribe(hello, testing::sampleRate).text, "hello");
}

TEST(ONNXModelInterface, ReadsInputsAndMetadataOfWellFormedModelsOnly) {
    const auto interface = ONNXModelInterface::read(testing::tinySenseVoice / "model.int8.onnx");
    ASSERT_TRUE(interface);
    EXPECT_EQ(interface->inputs, (std::set<std::string>{"x", "x_length", "language", "text_norm"}));
    EXPECT_EQ(interface->metadata.at("lfr_window_size"), "7");
    // The absent inputs come first, then the absent metadata keys: x and vocab_size are found, mel
    // and n_mels are not.
    EXPECT_EQ(interface->missing({"x", "mel"}, {"vocab_size", "n_mels"}), (std::vector<std::string>{"mel", "n_mels"}));

    testing::TemporaryFolder folder;
    std::ofstream(folder / "notes.txt") << "plain text";
    EXPECT_FALSE(ONNXModelInterface::read(folder / "notes.txt"));
    EXPECT_FALSE(ONNXModelInterface::read(folder / "absent.onnx"));
    std::string noGraph;
    // A whole message that holds ir_version alone: it can be read, but without a graph it is no
    // model.
    appendVarintField(noGraph, 1, 8);
    std::ofstream(folder / "empty.onnx", std::ios::binary) << noGraph;
    EXPECT_FALSE(ONNXModelInterface::read(folder / "empty.onnx"));
}

} // namespace
} // namespace tarvish
