// The text pipeline over a real rewriter: most tests answer through a scripted session, the last ones
// through a chat-completions stand-in on loopback HTTPS.
#include "Support/LoopbackHTTPSServer.h"
#include "Support/Repeated.h"
#include "Support/ScriptedHTTPSession.h"
#include "TarvishCore/Engine/Chunking.h"
#include "TarvishCore/Engine/DictationEngine.h"
#include "TarvishCore/Rewrite/CommandPrompt.h"
#include "TarvishCore/Rewrite/PhoneticHints.h"
#include "TarvishCore/Rewrite/RewritePrompt.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarvish {
namespace {

using nlohmann::json;
using testing::repeated;
using testing::ScriptedHTTPSession;
using namespace std::chrono_literals;

// Plain English with nothing in common with the Chinese transcript it is returned for, so the
// drift check rejects it as a clean-up.
constexpr const char* drift = "The quarterly budget review moved to Friday afternoon instead";

// Gives the text between the first open tag and the next close tag, or nothing when the open tag
// is absent. Without a close tag end is npos, so the length is huge and substr stops at the end of
// the text.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const auto start = text.find(open);
    if (start == std::string::npos) return {};
    const auto end = text.find(close, start + open.size());
    return text.substr(start + open.size(), end - start - open.size());
}

json bodyOf(const HTTPRequest& request) { return json::parse(request.body); }
// The proxy backend's request keeps the system text in a field of its own, so the user message is
// the first; the loopback test reads messages[1] instead.
std::string userOf(const HTTPRequest& request) { return bodyOf(request)["messages"][0]["content"]; }
std::string systemOf(const HTTPRequest& request) { return bodyOf(request)["system"][0]["text"]; }

// The transcript the request asks to clean up: the tagged one, or transcript A of two.
std::string transcriptOf(const std::string& user) {
    std::string text = between(user, "<transcript>", "</transcript>");
    return text.empty() ? between(user, "<A>", "</A>") : text;
}

// The default token counts are small and different, so a test can add them up over several replies
// and tell the three sums apart.
HTTPResponse answer(const std::string& text, int input = 10, int cached = 4, int output = 3) {
    return {200, json{{"content", json::array({{{"type", "text"}, {"text", text}}})},
                      {"usage", {{"input_tokens", input}, {"cache_read_input_tokens", cached}, {"output_tokens", output}}}}
                     .dump()};
}

Transcript heard(std::string text, std::string engine = "SenseVoice") { return {std::move(text), "zh", std::move(engine), 0.4}; }

DictationContext mailContext() {
    DictationContext context;
    context.appName = "Mail";
    context.windowTitle = "回复：周报";
    context.textBefore = "各位好，";
    return context;
}

// A long dictation of numbered sentences; the test cuts it as the pipeline does.
std::string longDictation(std::size_t characters) {
    std::string text;
    // Each sentence carries its number, so no two pieces are alike and a test can find a piece's
    // place by its text. The loop runs up to or past the length wanted and the prefix then cuts to
    // it exactly, perhaps in mid-sentence.
    for (int i = 0; UnicodeText::characterCount(text) < characters; ++i)
        text += "第" + std::to_string(i) + "句话讲的是项目进度和下周的计划。";
    return std::string(UnicodeText::prefix(text, characters));
}

class DictationEngineTest : public ::testing::Test {
protected:
    // Every request is answered by `respond` (by default: the transcript it carries, unchanged).
    std::function<HTTPResponse(const HTTPRequest&)> respond = [](const HTTPRequest& request) {
        return answer(transcriptOf(userOf(request)));
    };
    // The lambda looks up respond at each request, so a test can replace it after the engine is
    // built. Long texts send several requests at once, so respond must cope with running in
    // several threads and must not be replaced during finish().
    std::shared_ptr<ScriptedHTTPSession> session =
        std::make_shared<ScriptedHTTPSession>([this](const HTTPRequest& request) { return respond(request); });
    std::shared_ptr<Rewriter> rewriter = [this] {
        auto made = std::make_shared<Rewriter>(ProxyBackend{*URL::parse("https://relay.example.com"), "relay-token-1234"},
                                               RewriteModel::haiku, session);
        // A retry would otherwise wait in real time.
        made->retryDelay = 0;
        return made;
    }();
    // session, rewriter and engine each need the one before, so they must stay declared in this
    // order.
    DictationEngine engine{rewriter};
    EngineOptions options;
};

TEST(DictationEngineCleanRaw, RemovesTagsAndLeadingFullStops) {
    // The steps have an order: tags go first, then full stops at the very start, then white space
    // at both ends. So "。 你好 " loses its full stop once the tags are gone, while " .开头有空格" keeps
    // its own, which a space hid when full stops were removed. A bar inside the tag makes it
    // ordinary text, but an empty tag still counts.
    const std::pair<const char*, const char*> cases[] = {
        {"<|zh|><|NEUTRAL|>。 你好 ", "你好"},
        {"..。。结尾。", "结尾。"},
        {" .开头有空格", ".开头有空格"},
        {"前<|Speech|>后", "前后"},
        {"<|a|b|>", "<|a|b|>"},
        {"<||>\n", ""},
    };
    for (const auto& [raw, cleaned] : cases) EXPECT_EQ(DictationEngine::cleanRaw(raw), cleaned) << raw;
}

TEST_F(DictationEngineTest, WithoutCleanUpTheCleanedTextIsInsertedAndTheSecondTranscriptDropped) {
    options.rewriteEnabled = false;
    const DictationOutput output =
        engine.finish(heard("<|zh|>。今天开会 "), heard("today meeting", "Whisper"), mailContext(), options);
    EXPECT_EQ(output.text, "今天开会");
    // The transcript in the output stays as recognized, with its markup; only text is cleaned.
    EXPECT_EQ(output.primary, heard("<|zh|>。今天开会 "));
    EXPECT_FALSE(output.secondary);
    EXPECT_FALSE(output.rewrite);
    EXPECT_FALSE(output.rewriteError);
    EXPECT_GE(output.totalSeconds, 0);
    EXPECT_TRUE(session->requests().empty());
}

TEST_F(DictationEngineTest, NothingToCleanUpMakesNoRequest) {
    for (bool command : {false, true}) {
        options.command = command;
        // Cleaning removes the leading full stop and the space. What is left is only punctuation,
        // which is returned as it is without a request, both for a clean-up and for a command.
        const DictationOutput output = engine.finish(heard("。，！ "), std::nullopt, std::nullopt, options);
        EXPECT_EQ(output.text, "，！");
        EXPECT_FALSE(output.rewrite);
        EXPECT_FALSE(output.rewriteError);
    }
    EXPECT_TRUE(session->requests().empty());
}

TEST_F(DictationEngineTest, SingleRequestCarriesBothTranscriptsTheContextAndTheHints) {
    options.dictionary = {"Brelvik", "周报"};
    options.corrections = "<user_corrections>记住的改正</user_corrections>";
    respond = [](const HTTPRequest&) { return answer("跟 Brelvik 说今天开会。"); };
    const Transcript primary = heard("<|zh|>跟 Prelvik 说今天开会");
    const Transcript secondary = heard("tell Prelvik meeting today", "Whisper");
    const DictationOutput output = engine.finish(primary, secondary, mailContext(), options);

    EXPECT_EQ(output.text, "跟 Brelvik 说今天开会。");
    ASSERT_TRUE(output.rewrite);
    EXPECT_EQ(output.rewrite->outcome, RewriteResult::Outcome::ok);
    EXPECT_EQ(output.secondary, secondary);
    EXPECT_FALSE(output.rewriteError);

    ASSERT_EQ(session->requests().size(), 1u);
    const HTTPRequest request = session->requests()[0];
    // Hints are sought in both transcripts together. The check that some exist keeps the
    // comparison of the user message below from passing with none.
    const auto hints = PhoneticHints::match(primary.text + " " + secondary.text, options.dictionary);
    ASSERT_FALSE(hints.empty());
    EXPECT_EQ(systemOf(request),
              RewritePrompt::system(ChineseScript::simplified, options.dictionary, true, *options.corrections));
    // primary.text still has its tag: the rewriter gets the text as recognized.
    EXPECT_EQ(userOf(request), RewritePrompt::user(primary.text, secondary.text, mailContext(), hints));
    EXPECT_EQ(bodyOf(request)["output_config"]["effort"], "low"); // guarded
}

TEST_F(DictationEngineTest, SecondTranscriptVouchesForItsWordsOnlyWhenItIsUsed) {
    // The reply takes its words from the second transcript, which only the drift check can know.
    respond = [](const HTTPRequest&) { return answer("deploy the cluster tonight please"); };
    const Transcript secondary = heard("deploy the cluster tonight please", "Whisper");

    // The reply shares no word with the Chinese transcript and passes because the second
    // transcript contains it.
    DictationOutput output = engine.finish(heard("今晚把集群部署好"), secondary, std::nullopt, options);
    EXPECT_EQ(output.rewrite->outcome, RewriteResult::Outcome::ok);

    options.useSecondEngine = false;
    output = engine.finish(heard("今晚把集群部署好"), secondary, std::nullopt, options);
    EXPECT_FALSE(output.secondary);
    EXPECT_EQ(output.rewrite->outcome, RewriteResult::Outcome::fallback);
    const auto requests = session->requests();
    // One request for the first call and two for the second, whose drifted reply was tried again.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(systemOf(requests[1]), RewritePrompt::system(ChineseScript::simplified, {}, false, std::nullopt));
    EXPECT_EQ(userOf(requests[1]).find("<A>"), std::string::npos);
}

TEST_F(DictationEngineTest, DriftedReplyIsRetriedWithoutTheContextThenTheCleanedTextIsInserted) {
    respond = [](const HTTPRequest&) { return answer(drift); };
    const Transcript primary = heard("<|zh|>。今天下午三点开会");
    const DictationOutput output = engine.finish(primary, std::nullopt, mailContext(), options);

    // Both replies rejected: the recognizer's text without its markup, not the raw text.
    EXPECT_EQ(output.text, "今天下午三点开会");
    ASSERT_TRUE(output.rewrite);
    EXPECT_EQ(output.rewrite->outcome, RewriteResult::Outcome::fallback);
    // The rewrite result keeps the raw text as its fallback, while output.text is cleaned. A
    // caller that inserted rewrite->text would bring the markup back.
    EXPECT_EQ(output.rewrite->text, primary.text);
    EXPECT_FALSE(output.rewriteError);
    const auto requests = session->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(userOf(requests[0]), RewritePrompt::user(primary.text, std::nullopt, mailContext(), {}));
    EXPECT_EQ(userOf(requests[1]), RewritePrompt::user(primary.text, std::nullopt, std::nullopt, {}));
}

TEST_F(DictationEngineTest, FailedRequestKeepsTheCleanedTextAndSaysWhy) {
    respond = [](const HTTPRequest&) { return HTTPResponse{401, R"({"error": {"message": "invalid x-api-key"}})"}; };
    const DictationOutput output = engine.finish(heard("<|zh|>今天开会"), std::nullopt, std::nullopt, options);
    EXPECT_EQ(output.text, "今天开会");
    EXPECT_FALSE(output.rewrite);
    // A failed request leaves no rewrite result at all, unlike a fallback after drift. The
    // description is the client's own wording for a 401 and not the message in the reply.
    EXPECT_EQ(output.rewriteError, (RewriteFailure{RewriteFailure::Kind::http, 401, false, "API key 无效或已失效"}));
}

TEST_F(DictationEngineTest, ErrorWithoutADescriptionStillSaysSomething) {
    // The stop is requested before finish() begins, so the test does not depend on timing; the
    // dictated text must survive the cancelled request.
    std::stop_source stop;
    stop.request_stop();
    const DictationOutput output = engine.finish(heard("今天开会"), std::nullopt, std::nullopt, options, stop.get_token());
    EXPECT_EQ(output.text, "今天开会");
    ASSERT_TRUE(output.rewriteError);
    EXPECT_FALSE(output.rewriteError->description.empty());
}

TEST_F(DictationEngineTest, WithoutAServiceEveryRequestFailsAtOnce) {
    rewriter->setBackend(std::nullopt);
    DictationOutput output = engine.finish(heard("<|zh|>今天开会"), std::nullopt, std::nullopt, options);
    EXPECT_EQ(output.text, "今天开会");
    EXPECT_EQ(output.rewriteError, (RewriteFailure{RewriteFailure::Kind::notConfigured, 0, false, "还没有配置 API key"}));

    // 5000 characters are over the threshold, so the text is cut. Each piece falls back to its
    // cleaned text, and the error becomes the general partial one, even though no piece succeeded.
    const std::string text = longDictation(5000);
    output = engine.finish(heard(text), std::nullopt, std::nullopt, options);
    std::string joined;
    for (const std::string& piece : Chunking::pieces(text, Chunking::size))
        joined += (joined.empty() ? "" : "\n\n") + DictationEngine::cleanRaw(piece);
    EXPECT_EQ(output.text, joined);
    ASSERT_TRUE(output.rewrite);
    EXPECT_EQ(output.rewrite->outcome, RewriteResult::Outcome::fallback);
    EXPECT_EQ(output.rewrite->inputTokens, 0);
    EXPECT_EQ(output.rewriteError, RewriteFailure::partial());
    EXPECT_TRUE(session->requests().empty());
}

TEST_F(DictationEngineTest, CommandOfAnyLengthIsOneUnguardedRequest) {
    options.command = true;
    respond = [](const HTTPRequest&) { return answer("<transcript>改好的文字"); };
    // 9 characters 400 times are 3600, well over the length at which a dictation is cut.
    const Transcript instruction = heard(repeated("把这段改得正式一点", 400));
    const DictationOutput output =
        engine.finish(instruction, heard("make it formal", "Whisper"), std::nullopt, options);
    EXPECT_EQ(output.text, "<transcript>改好的文字"); // taken as it is
    EXPECT_EQ(output.rewrite->outcome, RewriteResult::Outcome::ok);
    ASSERT_EQ(session->requests().size(), 1u);
    const HTTPRequest request = session->requests()[0];
    EXPECT_EQ(systemOf(request), CommandPrompt::system(ChineseScript::simplified));
    EXPECT_EQ(userOf(request), CommandPrompt::user(instruction.text, "make it formal", DictationContext{}));
    EXPECT_EQ(bodyOf(request)["output_config"]["effort"], "medium");
}

// A command's reply replaces the selection: an empty one is an error with nothing to insert, never
// the spoken command in place of the selection.
TEST_F(DictationEngineTest, AnEmptyCommandReplyIsAnErrorWithNothingToInsert) {
    options.command = true;
    for (const char* reply : {"", " \n\t"}) {
        respond = [reply](const HTTPRequest&) { return answer(reply); };
        const DictationOutput output = engine.finish(heard("把这段改得正式一点"), std::nullopt, std::nullopt, options);
        EXPECT_EQ(output.text, "") << reply;
        EXPECT_EQ(output.rewriteError, RewriteFailure::emptyReply()) << reply;
    }
}

TEST_F(DictationEngineTest, OnlyTextsLongerThanTheThresholdTakeThePiecePath) {
    // The piece path never uses the second transcript; 2,401 characters still make one piece.
    const std::string limit = longDictation(Chunking::threshold);
    // Exactly at the threshold the text is still one request with both transcripts; one character
    // more takes the other path.
    engine.finish(heard(limit), heard("second", "Whisper"), std::nullopt, options);
    engine.finish(heard(limit + "好"), heard("second", "Whisper"), std::nullopt, options);
    const auto requests = session->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(userOf(requests[0]).find("<B>second</B>"), std::string::npos);
    EXPECT_EQ(userOf(requests[1]).find("<B>"), std::string::npos);
    EXPECT_EQ(transcriptOf(userOf(requests[1])), limit + "好");
}

TEST_F(DictationEngineTest, PiecesRunFourAtATimeAndAreJoinedInTheirOrder) {
    const std::string text = longDictation(18500);
    const std::vector<std::string> pieces = Chunking::pieces(text, Chunking::size);
    ASSERT_EQ(pieces.size(), 10u);
    // Later pieces answer first; the piece holding a recognizer tag fails.
    respond = [&](const HTTPRequest& request) {
        const std::string piece = transcriptOf(userOf(request));
        // All pieces are different, so the index is exact. The handler runs in several threads at
        // once and only reads pieces.
        const auto index = std::find(pieces.begin(), pieces.end(), piece) - pieces.begin();
        // Piece 0 sleeps 100 ms and piece 9 only 10 ms, so answers arrive out of order and a join
        // by arrival would show.
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * (10 - index)));
        // The retry carries the same transcript and gets the same index, so this piece fails both
        // times.
        if (index == 6) return HTTPResponse{500, "<html>down</html>"};
        return answer("〔" + std::to_string(index) + "〕");
    };
    options.dictionary = {"周报"};
    const DictationOutput output = engine.finish(heard(text), heard("second", "Whisper"), mailContext(), options);

    std::string expected;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        expected += (i ? "\n\n" : "") + (i == 6 ? DictationEngine::cleanRaw(pieces[i]) : "〔" + std::to_string(i) + "〕");
    EXPECT_EQ(output.text, expected);
    EXPECT_EQ(output.rewriteError, RewriteFailure::partial());
    ASSERT_TRUE(output.rewrite);
    EXPECT_EQ(output.rewrite->text, expected);
    EXPECT_EQ(output.rewrite->outcome, RewriteResult::Outcome::fallback);
    // Nine pieces were answered with 10, 4 and 3 tokens each, which makes 90, 36 and 27. The
    // failed one adds nothing.
    EXPECT_EQ(output.rewrite->inputTokens, 90);
    EXPECT_EQ(output.rewrite->cachedTokens, 36);
    EXPECT_EQ(output.rewrite->outputTokens, 27);
    // The second transcript is kept for the caller although the piece path does not send it.
    EXPECT_EQ(output.secondary, heard("second", "Whisper"));

    // Equality checks both sides: no more than the limit, and the limit is really reached.
    EXPECT_EQ(session->maxInFlight(), DictationEngine::maxPiecesInFlight);
    const auto requests = session->requests();
    EXPECT_EQ(requests.size(), 11u); // the failed piece was retried once
    const std::string system = RewritePrompt::system(ChineseScript::simplified, options.dictionary, false, std::nullopt);
    for (const HTTPRequest& request : requests) {
        EXPECT_EQ(systemOf(request), system);
        const std::string user = userOf(request);
        EXPECT_EQ(user.find("<A>"), std::string::npos);
        const bool first = transcriptOf(user) == pieces[0];
        // Only the first piece carries the context, as the text before the cursor borders on that
        // piece alone.
        EXPECT_EQ(user.find("<context>") != std::string::npos, first);
    }
}

TEST_F(DictationEngineTest, EveryPieceAnsweredGivesAnOkResult) {
    const std::string text = longDictation(4000);
    const DictationOutput output = engine.finish(heard(text), std::nullopt, std::nullopt, options);
    // Pieces are joined by a blank line, so the result differs from the text dictated even when
    // each piece comes back unchanged.
    std::string joined;
    for (const std::string& piece : Chunking::pieces(text, Chunking::size)) joined += (joined.empty() ? "" : "\n\n") + piece;
    EXPECT_EQ(output.text, joined);
    EXPECT_EQ(output.rewrite->outcome, RewriteResult::Outcome::ok);
    EXPECT_FALSE(output.rewriteError);
}

// ---- Over loopback HTTPS

TEST(DictationEngineOverLoopback, LongDictationUsesFourConnectionsAndKeepsAFailedPiece) {
    // The tag lands in the last piece, the one the server refuses, so its fallback shows that
    // failed pieces are cleaned.
    const std::string text = longDictation(18500) + "<|en|>";
    const std::vector<std::string> pieces = Chunking::pieces(text, Chunking::size);
    // With fewer pieces the handler would wait in vain for its fourth request.
    ASSERT_GE(pieces.size(), 4u);
    // The first answers wait until four requests have come (or long past any handshake), so that a slow
    // machine's connections, made one after another, still overlap: only the client decides how many.
    std::mutex arrivalsMutex;
    // Declared before the server, whose handler refers to it, so it outlives the server.
    std::condition_variable arrived;
    std::size_t arrivals = 0;
    testing::LoopbackHTTPSServer server([&](const testing::StandInRequest& request) {
        {
            // The lock ends with this block, so building the replies is not held up. arrivals
            // never goes down, so once four have come later requests pass straight through; the 5
            // s limit keeps a client with fewer connections from hanging the test.
            std::unique_lock lock(arrivalsMutex);
            ++arrivals;
            arrived.notify_all();
            arrived.wait_for(lock, 5s, [&] { return arrivals >= 4; });
        }
        // In the chat-completions form the system text is message 0 and the user message follows.
        const std::string user = json::parse(request.body)["messages"][1]["content"];
        const std::string piece = transcriptOf(user);
        testing::StandInReply reply;
        reply.delay = 50ms;
        // Matches the retry too, so the last piece fails for good.
        if (piece == pieces.back()) {
            reply.status = 503;
            reply.body = R"({"error": {"message": "upstream busy"}})";
        } else {
            reply.body = json{{"choices", json::array({{{"message", {{"content", piece}}}}})}}.dump();
        }
        return reply;
    });
    // The session starts from Rewriter::sessionConfiguration(), so the test runs with the
    // rewriter's own connection settings.
    auto rewriter = std::make_shared<Rewriter>(
        *OpenAICompatible::make(LLMVendor::custom, server.url("/v1"), "vendor-key-for-pieces", "stand-in"),
        RewriteModel::haiku, HTTPSession::make(server.trustingConfiguration(Rewriter::sessionConfiguration())));
    rewriter->retryDelay = 0.01;
    const DictationOutput output = DictationEngine(rewriter).finish(heard(text), std::nullopt, std::nullopt, {});

    std::string expected;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        expected += (i ? "\n\n" : "") + (i + 1 == pieces.size() ? DictationEngine::cleanRaw(pieces[i]) : pieces[i]);
    EXPECT_EQ(output.text, expected);
    EXPECT_EQ(output.text.find("<|en|>"), std::string::npos);
    EXPECT_EQ(output.rewriteError, RewriteFailure::partial());
    EXPECT_EQ(server.maxInFlight(), 4u);
    EXPECT_EQ(server.requests().size(), pieces.size() + 1);
}

} // namespace
} // namespace tarvish
