// The verified, resumable download against a real HTTPS server on loopback.
#include "Models/ModelServer.h"
#include "TarvishCore/Models/DownloadFailure.h"
#include "TarvishCore/Models/ModelError.h"
#include "TarvishCore/Support/Cancellation.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Localization.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using testing::ModelServer;
using testing::StandInReply;
using testing::StandInRequest;
using testing::StoreFixture;

// 3,158,073 bytes, deliberately no multiple of 1 MiB, so the last piece of a transfer is a partial
// one.
constexpr std::size_t threeMiB = 3 * 1'048'576 + 12'345;

// An unreadable file becomes a marker text, so a comparison fails with a readable message instead
// of an exception.
std::string contentOf(const fs::path& file) { return Files::read(file).value_or("<missing>"); }

// Runs the action and hands back the ModelError it throws, so tests can compare it by value. Other
// exceptions pass through and fail the test. If nothing is thrown, the failure is recorded and an
// unrelated error is returned, because the caller still needs a value.
ModelError modelErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ModelError& error) {
        return error;
    }
    ADD_FAILURE() << "no ModelError";
    return ModelError::listing();
}

// One server with one file, and a store that downloads from it. The server is declared before the
// store built on it, and content is initialized before the constructor body serves it.
class Download : public ::testing::Test {
protected:
    Download() { server.serve("/model.onnx", content); }

    // Downloads through the full path with retries and collects the progress fractions. Passing no
    // digest skips the comparison.
    fs::path fetch(const std::optional<std::string>& digest) {
        return store.models->download(server.url("/model.onnx"), digest, [&](double f) { fractions.push_back(f); });
    }

    ModelServer server;
    StoreFixture store{server};
    std::string content = testing::randomBytes(threeMiB);
    std::vector<double> fractions;
};

TEST_F(Download, ACutConnectionIsResumedWhereItStoppedAndVerified) {
    // 1,052,897 bytes, which is 4,321 past a full MiB, so a resume that kept only whole batches
    // would ask for the wrong offset.
    const std::size_t cut = 1'048'576 + 4'321;
    server.script([&](const StandInRequest& request, int number) -> std::optional<StandInReply> {
        // Only the first request is cut; an empty result lets the server answer as usual.
        if (number != 0) return std::nullopt;
        StandInReply reply = server.file(request);
        reply.cutAfter = cut;
        return reply;
    });
    const fs::path file = fetch(testing::sha256Of(content));
    EXPECT_EQ(contentOf(file), content);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].header("range"), "");
    // Every byte that arrived before the cut was kept, the last partial batch included.
    EXPECT_EQ(server.requests()[1].header("range"), "bytes=" + std::to_string(cut) + "-");
    EXPECT_EQ(store.waits, std::vector<double>{1.0});
    // The finished download stays in the temporary folder; placing it under its final name is a
    // separate step.
    EXPECT_EQ(file.parent_path(), store.temporary);
    EXPECT_EQ(file.filename().string().substr(0, 8), "corvane-");
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.0);
}

TEST_F(Download, ADigestMismatchDeletesTheFileAndIsNotRetried) {
    // A well-formed digest that does not match. The file arrived in one piece, so another attempt
    // would bring the same bytes, and the mismatch is final.
    const ModelError error = modelErrorOf([&] { fetch(std::string(64, 'a')); });
    EXPECT_EQ(error, ModelError::checksum("model.onnx"));
    EXPECT_EQ(error.description(), "model.onnx 校验失败，已删除，请重试");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(store.temporaryFiles().empty());
}

TEST_F(Download, AMismatchAfterResumingStartsOverFromByteZero) {
    server.script([&](const StandInRequest& request, int number) -> std::optional<StandInReply> {
        StandInReply reply = server.file(request);
        if (number == 0) reply.cutAfter = 2'000'000;
        // The reply to the resumed request begins at byte 2,000,000, so this damages byte
        // 2,000,010 of the file. A mask other than zero is sure to change the byte.
        if (number == 1) reply.body[10] ^= 0x55; // damaged in the resumed part
        return number < 2 ? std::optional(reply) : std::nullopt;
    });
    EXPECT_EQ(contentOf(fetch(testing::sha256Of(content))), content);
    ASSERT_EQ(server.requests().size(), 3u);
    // After a resume the fault may lie in either part, so nothing is kept and the third request
    // carries no range. This restart counts as a transient failure, hence the second wait.
    EXPECT_EQ(server.requests()[2].header("range"), "");
    EXPECT_EQ(store.waits, (std::vector<double>{1.0, 2.0}));
}

TEST_F(Download, AnUpperCaseDigestMatches) {
    std::string digest = testing::sha256Of(content);
    // toupper is undefined for negative values, which a plain char can hold; hence the cast to
    // unsigned char.
    for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(contentOf(fetch(digest)), content);
}

TEST_F(Download, RedirectsToAnotherHostAreFollowedWithTheRange) {
    server.serve("/blob", content);
    server.script([&](const StandInRequest& request, int number) -> std::optional<StandInReply> {
        // Redirects count as requests too: 0 is the redirect, 1 the cut blob, 2 the redirect again
        // and 3 the resumed blob. A retry therefore starts from the original address, and the
        // range has to survive the redirect.
        if (request.path == "/model.onnx") {
            StandInReply moved = ModelServer::reply(302, "");
            moved.headers.emplace_back("Location", "https://mirror.test/blob");
            return moved;
        }
        StandInReply reply = server.file(request);
        if (number == 1) reply.cutAfter = 1'500'000;
        return reply;
    });
    EXPECT_EQ(contentOf(fetch(testing::sha256Of(content))), content);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].path, "/blob");
    EXPECT_EQ(requests[1].header("host"), "mirror.test");
    EXPECT_EQ(requests[3].path, "/blob");
    EXPECT_EQ(requests[3].header("range"), "bytes=1500000-");
}

// The first case recovers on its third request after waits of 1 and 2 seconds. The second fails
// all four attempts and reports the last status. A 404 is final, so it ends after one request
// without a wait.
TEST_F(Download, TransientStatusesAreTriedFourTimesWithGrowingWaits) {
    struct Case {
        std::vector<int> statuses; // answered before the file
        int failingStatus;         // 0: the download succeeds
        std::vector<double> waits;
    };
    const std::vector<Case> cases{{{503, 429}, 0, {1.0, 2.0}},
                                  {{503, 503, 503, 503}, 503, {1.0, 2.0, 4.0}},
                                  {{404}, 404, {}}};
    for (const Case& c : cases) {
        // Each case gets its own server, so that request numbers start at 0 and can index the list
        // of statuses.
        ModelServer local;
        local.serve("/model.onnx", content);
        local.script([&](const StandInRequest&, int number) -> std::optional<StandInReply> {
            if (number < static_cast<int>(c.statuses.size())) return ModelServer::reply(c.statuses[number], "busy");
            return std::nullopt;
        });
        StoreFixture fixture(local);
        const std::string url = local.url("/model.onnx");
        if (c.failingStatus == 0) {
            EXPECT_EQ(contentOf(fixture.models->download(url, testing::sha256Of(content), nullptr)), content);
        } else {
            const ModelError error = modelErrorOf([&] { fixture.models->download(url, std::nullopt, nullptr); });
            EXPECT_EQ(error, ModelError::http(c.failingStatus, "model.onnx"));
            EXPECT_TRUE(fixture.temporaryFiles().empty());
        }
        EXPECT_EQ(fixture.waits, c.waits);
    }
}

TEST_F(Download, ResumesTheServerAnswersWithTheWholeFileOr416) {
    const fs::path destination = store.folder / "model.part";
    // Without range support the whole file comes back and replaces the partial one in the same attempt.
    server.ranges = false;
    Files::writeAtomically(destination, content.substr(0, 500));
    // fetchOnce makes a single attempt and takes the length of the file at the destination as the
    // offset to resume from. Here the reply is the whole file, and appending it would leave 500
    // bytes too many at the front.
    store.models->fetchOnce(server.url("/model.onnx"), destination, testing::sha256Of(content), std::nullopt, nullptr);
    EXPECT_EQ(contentOf(destination), content);
    EXPECT_EQ(server.requests().back().header("range"), "bytes=500-");

    // A partial file the server cannot continue is emptied, and the download starts over.
    server.ranges = true;
    // Five bytes longer than the served file, so the requested range starts past its end. No
    // expected size is passed below, so only the server can reveal this.
    Files::writeAtomically(destination, content + "extra");
    EXPECT_THROW(store.models->fetchOnce(server.url("/model.onnx"), destination, std::nullopt, std::nullopt, nullptr),
                 RestartDownload);
    // Emptied rather than deleted: with a length of 0 the next attempt starts at the first byte.
    EXPECT_EQ(fs::file_size(destination), 0u);
}

TEST_F(Download, AnExpectedSizeDecidesWithoutOrBeforeTheNetwork) {
    const fs::path destination = store.folder / "model.part";
    const auto size = static_cast<std::int64_t>(content.size());
    const std::string url = server.url("/model.onnx");

    Files::writeAtomically(destination, content);
    // The size on disk equals the expected one, so there is nothing to fetch and only the digest
    // is left to check.
    store.models->fetchOnce(url, destination, testing::sha256Of(content), size, nullptr);
    EXPECT_TRUE(server.requests().empty()); // complete already

    // Four bytes more than expected cannot be the beginning of the right file, so resuming is
    // ruled out before the server is asked.
    Files::writeAtomically(destination, content + "tail");
    store.models->fetchOnce(url, destination, testing::sha256Of(content), size, nullptr);
    EXPECT_EQ(contentOf(destination), content);
    EXPECT_EQ(server.requests().back().header("range"), ""); // emptied and fetched anew

    // The complete file from the step above is still there, so this covers a wrong digest on a
    // file that needed no transfer.
    EXPECT_EQ(modelErrorOf([&] { store.models->fetchOnce(url, destination, std::string(64, '0'), size, nullptr); }),
              ModelError::checksum("model.onnx"));
    EXPECT_FALSE(fs::exists(destination));

    // A transfer of another length than expected, whatever its digest.
    EXPECT_EQ(modelErrorOf([&] { store.models->fetchOnce(url, destination, std::nullopt, size - 1, nullptr); }),
              ModelError::checksum("model.onnx"));
    // No digest was given, so the length decides alone: the server sends one byte more than the
    // expected size - 1.
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(Download, ALocalFileIsCopiedAndVerifiedWithoutTheNetwork) {
    const fs::path source = store.folder / "local.onnx";
    Files::writeAtomically(source, content);
    // The returned path is that of a copy, which is compared with the original content below.
    const fs::path file = store.models->download("file://" + source.string(), testing::sha256Of(content), nullptr);
    EXPECT_EQ(contentOf(file), content);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Download, SpaceIsCheckedAgainstTheNeededBytesAndTheSpare) {
    store.capacity = 149;
    // Needed bytes and spare are added, 100 + 50 = 150, so 149 falls one byte short. The next
    // check shows that exactly 150 is enough.
    EXPECT_EQ(modelErrorOf([&] { store.models->ensureSpace(100, 50); }), ModelError::diskFull(150, 149));
    store.capacity = 150;
    EXPECT_NO_THROW(store.models->ensureSpace(100, 50));
    store.capacity = std::nullopt; // a volume that reports nothing passes
    EXPECT_NO_THROW(store.models->ensureSpace(100, 50));

    // A negative amount of free space is shown as 0 bytes instead of a minus sign.
    EXPECT_EQ(ModelError::diskFull(2'500'000'000, -5).description(),
              "磁盘空间不够：需要约 2.5 GB 可用空间，现在只剩 0 字节。清理一些空间后再试。");
}

TEST(ByteCount, SizesSpeakTheInterfaceLanguage) {
    // Units step by 1000, not 1024. KB has no decimals, MB has one and GB up to two: 1,234,567
    // becomes 1.2 MB and 2,050,000,000 becomes 2.05 GB.
    const std::vector<std::pair<std::int64_t, std::string>> chinese = {
        {0, "0 字节"}, {1, "1 字节"}, {999, "999 字节"}, {1000, "1 KB"}, {150'000, "150 KB"},
        {1'234'567, "1.2 MB"}, {2'050'000'000, "2.05 GB"}};
    for (const auto& [bytes, text] : chinese) EXPECT_EQ(formatByteCount(bytes), text) << bytes;

    // The Chinese text is the lookup key. One byte has a key of its own because English needs a
    // singular, and %lld must stay in the translation for the number to be filled in. Unknown
    // texts come back unchanged.
    L10n::setTranslator([](const std::string& source) {
        if (source == "1 字节") return std::string("1 byte");
        if (source == "%lld 字节") return std::string("%lld bytes");
        return source;
    });
    // Zero takes the plural form.
    EXPECT_EQ(formatByteCount(0), "0 bytes");
    EXPECT_EQ(formatByteCount(1), "1 byte");
    EXPECT_EQ(formatByteCount(141'600'000), "141.6 MB");
    // The translator is shared by the whole process, so leaving it set would turn texts English in
    // tests that run later.
    L10n::setTranslator(nullptr);
}

// Exception pointers let one table hold unrelated error types. The failures marked offline are
// those where no server was reached. A redirect loop has no message of its own, so its text
// follows a general prefix.
TEST(DownloadFailureTest, MessagesAndOfflineFollowTheKindOfError) {
    struct Case {
        std::exception_ptr error;
        std::string message;
        bool offline;
        std::string detail;
    };
    const std::vector<Case> cases{
        {std::make_exception_ptr(HTTPError(HTTPError::Kind::timedOut, "slow")),
         "连不上下载服务器。检查网络后点「重试」，已下载的部分会保留。", true, "URLError -1001"},
        {std::make_exception_ptr(HTTPError(HTTPError::Kind::cannotFindHost, "Could not resolve host: github.com")),
         "找不到下载服务器，这台电脑可能没有联网。连上网络后点「重试」，已下载的部分会保留。", true, "URLError -1003"},
        {std::make_exception_ptr(HTTPError(HTTPError::Kind::notConnected, "no route")),
         "没有连上网络。联网后会自动继续下载。", true, "URLError -1009"},
        {std::make_exception_ptr(HTTPError(HTTPError::Kind::tooManyRedirects, "loop")), "下载失败：loop", false,
         "URLError -1007"},
        {std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category(), "write")),
         "磁盘空间不够，下载停下了。清理一些空间后再试。", false, "POSIX 28"},
        {std::make_exception_ptr(ModelError::checksum("a.onnx")), "a.onnx 校验失败，已删除，请重试", false,
         "checksum(\"a.onnx\")"},
    };
    for (const Case& c : cases) {
        const DownloadFailure failure(c.error);
        EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(failure.offline, c.offline);
        EXPECT_EQ(failure.detail, c.detail);
    }
}

// Transient means that the same request may succeed a few seconds later, as after a lost
// connection, a 429 or a 500. RestartDownload has to be included, or an emptied partial file would
// never be fetched again. Cancellation must not be, or a cancelled download would start another
// attempt.
TEST(DownloadRetryPolicy, OnlyFailuresThatMayPassAreTransient) {
    const std::vector<std::pair<std::exception_ptr, bool>> cases{
        {std::make_exception_ptr(HTTPError(HTTPError::Kind::connectionLost, "")), true},
        {std::make_exception_ptr(HTTPError(HTTPError::Kind::timedOut, "")), true},
        {std::make_exception_ptr(HTTPError(HTTPError::Kind::notConnected, "")), false},
        {std::make_exception_ptr(HTTPError(HTTPError::Kind::secureConnectionFailed, "")), false},
        {std::make_exception_ptr(ModelError::http(500, "f")), true},
        {std::make_exception_ptr(ModelError::http(429, "f")), true},
        {std::make_exception_ptr(ModelError::http(0, "f")), false},
        {std::make_exception_ptr(ModelError::checksum("f")), false},
        {std::make_exception_ptr(RestartDownload()), true},
        {std::make_exception_ptr(CancellationError()), false},
    };
    for (const auto& [error, transient] : cases) EXPECT_EQ(ModelManager::isTransient(error), transient);
}

} // namespace
} // namespace tarvish
