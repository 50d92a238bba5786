/*
 * Learns from an edit in two independent ways: the pair of texts may be stored as a correction,
 * and the language model may be asked which terms were fixed. The history step decides which of
 * the two happen, and the term request builds its prompt, sends it and filters the reply. A failed
 * request and an unusable reply both end as an empty list, which looks the same as an edit without
 * terms.
 */
#include "TarvishCore/Engine/CorrectedTerms.h"

#include "TarvishCore/Engine/EditLearner.h"
#include "TarvishCore/Rewrite/Rewriter.h"
#include "TarvishCore/Rewrite/Untrusted.h"
#include "TarvishCore/Storage/DictionaryTerm.h"
#include "TarvishCore/Storage/CorrectionMemory.h"
#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarvish::EditLearner {

using Json = nlohmann::json;

namespace {

constexpr std::size_t termLimit = 40; // characters

// Both texts of the request, with the tags of every prompt and the request's own neutralised.
std::string neutralized(std::string_view text) {
    // Matches opening and closing tags, also with blanks inside, so that a dictated tag cannot end
    // its section of the request early.
    static const UnicodeText::Regex ownTags(R"(</?\s*(原文|改后)\s*>)");
    return Untrusted::neutralize(Untrusted::neutralize(text), ownTags);
}

} // namespace

// The reply format demanded here, a bare JSON array of strings, is the one that correctedTerms
// parses; the two have to change together.
const std::string_view system =
    "用户用语音输入了一段文字，插入后又手动改了几个字。比较「原文」和「改后」，找出用户纠正的专有名词或术语"
    "（人名、产品名、公司名、技术词、英文单词的拼写等），输出它们**改后**的正确写法。\n"
    "只输出 JSON 字符串数组，例如 [\"Claude\", \"张三\"]。普通措辞、标点、语气的修改不算，没有就输出 []。";

std::string correctedTermsRequest(std::string_view inserted, std::string_view edited) {
    return "<原文>" + neutralized(inserted) + "</原文>\n<改后>" + neutralized(edited) + "</改后>";
}

std::int64_t termsTokenLimit(std::string_view user) {
    const auto threefold = static_cast<std::int64_t>(3 * UnicodeText::characterCount(user));
    // 10,000 characters give 30,000 and so the floor of 16,000; 20,000 give 60,000, halved to
    // 30,000. The cap of 64,000 holds for very long texts.
    return threefold < 32'000 ? 16'000 : std::min<std::int64_t>(threefold / 2, 64'000);
}

std::vector<std::string> correctedTerms(std::string_view inserted, std::string_view edited, Rewriter& rewriter) {
    const std::string user = correctedTermsRequest(inserted, edited);
    std::string reply;
    try {
        reply = rewriter.send(std::string(system), user, termsTokenLimit(user), "medium").text;
    } catch (const std::exception&) { // the service's errors, a cancellation, a prompt that cannot be sent
        return {};
    }
    // With false as the last argument, malformed JSON gives a discarded value instead of an
    // exception, and the array test below rejects it.
    const Json document = Json::parse(reply, nullptr, false);
    if (!document.is_array() ||
        !std::all_of(document.begin(), document.end(), [](const Json& element) { return element.is_string(); }))
        return {};
    std::vector<std::string> terms;
    for (const Json& element : document) {
        const std::string term(UnicodeText::trimmingWhitespaceAndNewlines(element.get_ref<const std::string&>()));
        // The exact search in the edited text drops terms the model invented or respelled. A term
        // listed twice is kept twice.
        if (!term.empty() && UnicodeText::characterCount(term) <= termLimit && !DictionaryTerm::holdsLineBreak(term) &&
            edited.find(term) != std::string_view::npos)
            terms.push_back(term);
    }
    return terms;
}

HistoryLearning learnFromHistoryEdit(std::string_view previous, std::string_view edited,
                                     const TarvishSettings& settings, CorrectionMemory& corrections,
                                     Rewriter* learner) {
    if (!settings.learnFromEdits) return {};
    const std::string before(UnicodeText::trimmingWhitespaceAndNewlines(previous));
    HistoryLearning result;
    result.remembered = classify(before, edited) == Verdict::correction;
    // Stored before the request below, which may block for long; the terms are asked for even when
    // the edit was not a correction.
    if (result.remembered) corrections.add(before, std::string(edited));
    if (settings.provider != ProviderKind::offline && learner && learner->backend())
        result.terms = correctedTerms(before, edited, *learner);
    return result;
}

} // namespace tarvish::EditLearner
