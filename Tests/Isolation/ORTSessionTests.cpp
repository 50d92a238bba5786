/*
 * Runs a small probe model through ORTSession to pin down how tensors go in, how outputs come back
 * and how failures surface. The probe multiplies x by a known weight matrix for emb, sums x for
 * total, and returns k as a float in kf and as an integer in ki. Expected values can therefore be
 * computed here by hand. Later tests reuse a session after errors and from several threads at
 * once.
 */
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Isolation/ORTSession.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include "Support/BuildTree.h"

namespace tarvish {
namespace {

using Tensor = ORTSession::Tensor;
using Inputs = std::vector<std::pair<std::string, Tensor>>;

const std::filesystem::path probeModel = std::filesystem::path(tarvish::testing::buildTree::isolationFixtures) / "probe.onnx";

// The probe's weights: W[r][c] = ((r * 192 + c) % 7 - 3) / 4.
float weight(int row, int column) { return static_cast<float>((row * 192 + column) % 7 - 3) / 4; }

Inputs probeInputs(std::int32_t k = 5) {
    return {{"x", Tensor({1, 2, 3, 4}, {1, 4})}, {"k", Tensor::ofInt32({k}, {1})}};
}

TEST(ORTSession, RunsNamedTensorsAndReturnsOutputsInTheOrderAsked) {
    // Both ways of holding the weights must give the same numbers, so the same checks run for
    // each.
    for (bool external : {true, false}) {
        ORTSession session(probeModel, 1, external, true);
        EXPECT_EQ(session.weightsExternal(), external);
        const auto outputs = session.run(probeInputs(), {"total", "emb", "kf"});
        ASSERT_EQ(outputs.size(), 3u);
        // total is a scalar: its shape has no dimensions, yet it carries one value, 1 + 2 + 3 + 4
        // = 10.
        EXPECT_TRUE(outputs[0].shape.empty());
        EXPECT_EQ(outputs[0].data, std::vector<float>{10});
        EXPECT_EQ(outputs[1].shape, (std::vector<std::int64_t>{1, 192}));
        ASSERT_EQ(outputs[1].data.size(), 192u);
        // For column 0 the weights are -0.75, 0, 0.75 and -0.25, so the expected value is -0.75 +
        // 0 + 2.25 - 1 = 0.5.
        for (int c = 0; c < 192; ++c)
            EXPECT_FLOAT_EQ(outputs[1].data[c], weight(0, c) + 2 * weight(1, c) + 3 * weight(2, c) + 4 * weight(3, c));
        EXPECT_EQ(outputs[2].data, std::vector<float>{5});
        for (const auto& output : outputs) EXPECT_FALSE(output.int32);
    }
}

TEST(ORTSession, SendsIntegerTensorsAsIntegersEvenWithFloatData) {
    ORTSession session(probeModel, 1, true, false);
    Tensor k = Tensor::ofInt32({-7}, {1});
    // The tensor now carries both kinds of data. The integers must win: kf has to be -7, not a
    // value made from 1.5.
    k.data = {1.5f};
    const auto outputs = session.run({{"x", Tensor({0, 0, 0, 0}, {1, 4})}, {"k", k}}, {"kf"});
    EXPECT_EQ(outputs[0].data, std::vector<float>{-7});
}

TEST(ORTSession, FailedRunsThrowTheRuntimesMessageAndLeaveTheSessionUsable) {
    ORTSession session(probeModel, 2, true, true);
    try {
        session.run({{"nope", Tensor({1, 2, 3, 4}, {1, 4})}, {"k", Tensor::ofInt32({1}, {1})}}, {"emb"});
        FAIL() << "an unknown input ran";
    } catch (const ORTSession::ORTError& error) {
        // The runtime's text must name the offending input, and description() adds only a prefix
        // to it.
        EXPECT_NE(error.message().find("nope"), std::string::npos) << error.message();
        EXPECT_EQ(error.description(), "ONNX Runtime: " + error.message());
    }
    // An integer output is refused instead of being read as floats.
    EXPECT_THROW(session.run(probeInputs(), {"ki"}), ORTSession::ORTError);
    // The same session has now failed twice, once on an input and once on an output type, and must
    // still answer correctly.
    EXPECT_EQ(session.run(probeInputs(), {"total"})[0].data, std::vector<float>{10});
}

TEST(ORTSession, ModelsThatCannotBeLoadedThrow) {
    testing::TemporaryFolder folder;
    EXPECT_THROW(ORTSession(folder / "missing.onnx", 1, true, true), ORTSession::ORTError);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // session opens the file.
    std::ofstream(folder / "junk.onnx") << "not a model";
    EXPECT_THROW(ORTSession(folder / "junk.onnx", 1, true, true), ORTSession::ORTError);
}

TEST(ORTSession, ConcurrentRunsOnOneSessionAllSucceed) {
    ORTSession session(probeModel, 1, true, true);
    std::vector<std::thread> threads;
    // The threads only count matches and the check follows the joins. The counter is atomic
    // because all four increment it.
    std::atomic<int> right{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each run sends its own number, t * 100 + i with i below 50, so no two runs share one
            // and an output handed to the wrong caller would be noticed. Four threads of 50 runs
            // give 200.
            for (int i = 0; i < 50; ++i)
                if (session.run(probeInputs(t * 100 + i), {"kf"})[0].data == std::vector<float>{float(t * 100 + i)})
                    ++right;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(right, 200);
}

} // namespace
} // namespace tarvish
