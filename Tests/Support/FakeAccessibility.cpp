/*
 * Plays an application's accessibility tree from plain fields that the test sets, and logs what is
 * asked of it. Positions are characters or UTF-16 units, and reads and writes go through the same
 * conversion and clamping, so the two agree on what an offset means. A write can be refused,
 * ignored, applied at once, or held until the length has been read often enough.
 */
#include "Support/FakeAccessibility.h"

#include "TarvishCore/Support/UTF16.h"

#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <thread>

namespace tarvish::testing {

namespace {

// Byte offsets of each character boundary, the text's end included.
std::vector<size_t> boundaries(const std::string& text) {
    // A text of n characters gives n + 1 offsets, so the end position is a valid index too: "aé"
    // is three bytes and gives 0, 1, 3.
    std::vector<size_t> offsets;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto end = static_cast<std::int32_t>(text.size());
    for (std::int32_t offset = 0; offset < end;) {
        offsets.push_back(static_cast<size_t>(offset));
        UChar32 codePoint;
        U8_NEXT(bytes, offset, end, codePoint);
    }
    offsets.push_back(text.size());
    return offsets;
}

} // namespace

std::shared_ptr<FakeElement> FakeElement::make(std::optional<std::string> role, std::optional<std::string> content) {
    auto element = std::make_shared<FakeElement>();
    element->roleName = std::move(role);
    element->content = std::move(content);
    return element;
}

std::shared_ptr<FakeElement> FakeElement::add(std::shared_ptr<FakeElement> child) {
    // weak_from_this yields an empty pointer unless a shared_ptr owns this element, so trees are
    // built from make(). The weak link keeps parent and child from owning each other.
    child->parent_ = weak_from_this();
    children_.push_back(child);
    return child;
}

std::optional<std::string> FakeElement::role() {
    ++roleRequests;
    return roleName;
}

std::int64_t FakeElement::offsetLength(std::string_view text) {
    return countsUTF16 ? UTF16::length(text) : UTF16::characterCount(text);
}

std::optional<std::int64_t> FakeElement::characterCount() {
    // Only reads of the length count down. With writeShowsAfterReads at 3, two reads still report
    // the old length and the third applies the write before measuring.
    if (pendingWrite_ && --readsUntilWriteShows_ <= 0) {
        apply(pendingWrite_->first, pendingWrite_->second);
        pendingWrite_.reset();
    }
    if (!content) return std::nullopt;
    return offsetLength(*content);
}

std::optional<std::string> FakeElement::text(std::int64_t start, std::int64_t end) {
    // Logged as asked, before clamping, while charactersRead counts what was delivered: text(3,
    // 99) on "hello" logs (3, 99), adds 2 and returns "lo".
    reads.emplace_back(start, end);
    if (!content) return std::nullopt;
    const auto last = offsetLength(*content);
    start = std::clamp<std::int64_t>(start, 0, last);
    // Using start as the lower bound turns a reversed range into an empty one, so the length below
    // is never negative.
    end = std::clamp<std::int64_t>(end, start, last);
    charactersRead += end - start;
    if (countsUTF16) {
        // Half of a character at either end comes out as a replacement character.
        std::string run;
        icu::UnicodeString::fromUTF8(*content).tempSubStringBetween(static_cast<std::int32_t>(start),
                                                                    static_cast<std::int32_t>(end)).toUTF8String(run);
        return run;
    }
    const auto offsets = boundaries(*content);
    return content->substr(offsets[start], offsets[end] - offsets[start]);
}

WriteAnswer FakeElement::replaceText(CharacterRange range, const std::string& inserted) {
    writes.emplace_back(range, inserted);
    if (refusesWrites) return WriteAnswer::refused;
    // A late answer says nothing about the outcome: the write still goes through the steps below
    // and may well change the text.
    const auto answer = answersWritesLate ? WriteAnswer::unanswered : WriteAnswer::written;
    if (ignoresWrites || !content) return answer;
    if (writeShowsAfterReads > 0) {
        // emplace drops a write that is still pending, so only the latest one will show.
        pendingWrite_.emplace(range, inserted);
        readsUntilWriteShows_ = writeShowsAfterReads;
    } else {
        apply(range, inserted);
    }
    return answer;
}

void FakeElement::apply(CharacterRange range, const std::string& inserted) {
    const auto last = offsetLength(*content);
    const auto start = std::clamp<std::int64_t>(range.start, 0, last);
    const auto end = std::clamp<std::int64_t>(range.start + range.length, start, last);
    if (countsUTF16) {
        auto units = icu::UnicodeString::fromUTF8(*content);
        units.replaceBetween(static_cast<std::int32_t>(start), static_cast<std::int32_t>(end),
                             icu::UnicodeString::fromUTF8(inserted));
        content->clear();
        units.toUTF8String(*content);
    } else {
        const auto offsets = boundaries(*content);
        content->replace(offsets[start], offsets[end] - offsets[start], inserted);
    }
    // The caret lands behind the insertion, in the element's own units: "abc" put in at 2 leaves
    // it at 5.
    caret = start + offsetLength(inserted);
    selected.reset();
}

std::shared_ptr<AccessibleElement> FakeElement::child(int index) {
    if (index < 0 || index >= childCount()) return nullptr;
    return children_[static_cast<size_t>(index)];
}

std::shared_ptr<AccessibleElement> FakeAccessibility::focusedElement(std::optional<pid_t> application) {
    focusQueries.push_back(application);
    if (answerDelay.count() > 0) std::this_thread::sleep_for(answerDelay);
    if (!application) return focusOfActiveWindow;
    // find, unlike the map's operator[], adds no entry for an application the test never set up;
    // such a one has no focused element.
    auto found = focusOfApplication.find(*application);
    return found == focusOfApplication.end() ? nullptr : found->second;
}

} // namespace tarvish::testing
