/*
 * Checks how the focused field of the frontmost application is found, read, classified and written
 * through FocusedElement. The fixture joins a fake accessibility service and a fake workspace by
 * process ID: FocusedElement asks the workspace which application is in front, then the service
 * for that application's focus. Tests shape a FakeElement, call FocusedElement, and then compare
 * both the answer and what the fake recorded, such as reads, writes, role requests and waits. Many
 * cases run twice, because a field may count positions in characters or in UTF-16 units, and the
 * two differ as soon as an emoji appears.
 */
#include "TarvishCore/System/FocusedElement.h"

#include "Support/FakeAccessibility.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvish {
namespace {

using testing::FakeElement;
using Kind = FocusedElement::FocusKind;

// Ties the two fakes together: the workspace reports this process as frontmost and the focus map
// is keyed by it, so a focus stored under another number would not be found for the front
// application.
constexpr pid_t editorPID = 4242;

class FocusedElementTest : public ::testing::Test {
protected:
    // Gives each test a frontmost application with a known name, identifier and window title. A
    // test that needs no front application has to reset it itself.
    void SetUp() override {
        workspace.frontmost = RunningApplication{editorPID, "Gedit", "org.gnome.gedit", "notes.txt - gedit"};
    }

    // Puts the focus on `element` in the frontmost application.
    std::shared_ptr<FakeElement> focus(std::shared_ptr<FakeElement> element) {
        // Replaces whatever had the focus before, so one test can move the focus by calling this
        // again. The element is handed back so that the test can change it afterwards; the service
        // holds the same object.
        accessibility.focusOfApplication[editorPID] = element;
        return element;
    }

    testing::FakeAccessibility accessibility;
    testing::FakeWorkspace workspace;
    // Declared after the two fakes because members are built in order of declaration and destroyed
    // in reverse: it is constructed from them, and they outlive it.
    FocusedElement focused{accessibility, workspace};
};

// The count is of units, not of bytes or UTF-16 units: 100'000 emoji make 200'000 UTF-16 units but
// 400'000 bytes in the string. A size() therefore equals the UTF-16 length only for ASCII text.
std::string repeated(const std::string& unit, int count) {
    std::string text;
    for (int index = 0; index < count; ++index) text += unit;
    return text;
}

// An empty text differs from a missing one. Were it treated as missing, the subtree would be
// walked and the label "Search" would come back as if the user had typed it; zero role requests on
// the field show that no walk began.
TEST(FocusedElementText, AnEmptyFieldIsTheEmptyTextWithoutLookingFurther) {
    auto field = FakeElement::make("text", "");
    field->add(FakeElement::make("label"))->accessibleName = "Search";
    EXPECT_EQ(FocusedElement::text(*field), "");
    EXPECT_EQ(field->roleRequests, 0);
}

TEST(FocusedElementText, ALongTextIsReadUpToItsFirst200000UTF16Units) {
    auto latin = FakeElement::make("text", repeated("a", 500'000));
    EXPECT_EQ(FocusedElement::text(*latin)->size(), 200'000u);
    // One read, asking for one position more than the limit, so a text that goes past the limit
    // shows itself without a second request and without fetching all 500'000 characters.
    EXPECT_EQ(latin->reads, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 200'001}}));

    // Characters beyond the first plane are two units each; where positions are units too, the last one
    // read may be cut in half, and the half is left out.
    for (bool countsUTF16 : {false, true}) {
        auto emoji = FakeElement::make("text", "a" + repeated("😀", 150'000));
        emoji->countsUTF16 = countsUTF16;
        // The "a" takes 1 unit and 99'999 emoji take 199'998, which makes 199'999. One more emoji
        // would end at 200'001, past the limit, so the result stops one unit short instead of
        // splitting it.
        EXPECT_EQ(*FocusedElement::text(*emoji), "a" + repeated("😀", 99'999)) << countsUTF16;
    }
}

// Labels contribute their accessible name, the paragraph and the heading their own text, joined by
// line breaks. An element whose text was taken is not descended into, which keeps its words from
// appearing twice.
TEST(FocusedElementText, WithoutTextTheStaticTextsOfTheSubtreeAreJoined) {
    auto view = FakeElement::make("panel");
    view->add(FakeElement::make("label"))->accessibleName = "To: Ada";
    auto body = view->add(FakeElement::make("filler"));
    body->add(FakeElement::make("paragraph", "Dear Ada,"));
    auto heading = body->add(FakeElement::make("heading", "Greetings"));
    heading->add(FakeElement::make("label"))->accessibleName = "not reached: its parent's text was taken";
    view->add(FakeElement::make("label"))->accessibleName = ""; // nothing to collect
    EXPECT_EQ(FocusedElement::text(*view), "To: Ada\nDear Ada,\nGreetings");
    // Nothing collected gives no value rather than an empty string, so a caller can tell this from
    // an empty field.
    EXPECT_EQ(FocusedElement::text(*FakeElement::make("panel")), std::nullopt);
}

TEST(FocusedElementText, TheWalkVisitsAtMost400ElementsAndDepthsUpToNine) {
    // One root, 10 containers and 1000 labels make 1011 elements, well over the limit, so the walk
    // has to stop early.
    auto root = FakeElement::make("panel");
    for (int group = 0; group < 10; ++group) {
        auto container = root->add(FakeElement::make("filler"));
        for (int index = 0; index < 100; ++index) container->add(FakeElement::make("label"))->accessibleName = "x";
    }
    FocusedElement::text(*root);
    // Role requests stand in for visits: the sum comes to 400 only if the walk asks for roles no
    // more than that many times over the whole tree, the root included.
    int visited = root->roleRequests;
    for (int group = 0; group < 10; ++group) {
        auto container = std::static_pointer_cast<FakeElement>(root->child(group));
        visited += container->roleRequests;
        for (int index = 0; index < 100; ++index)
            visited += std::static_pointer_cast<FakeElement>(container->child(index))->roleRequests;
    }
    EXPECT_EQ(visited, 400);

    // The root is at depth 0 and each filler one deeper, so the label added beside the next filler
    // sits at depth + 1. The texts therefore run from "at depth 2" to "at depth 11", and the cut
    // falls between 9 and 10.
    auto top = FakeElement::make("panel");
    auto chain = top;
    for (int depth = 1; depth <= 10; ++depth) {
        chain = chain->add(FakeElement::make("filler"));
        chain->add(FakeElement::make("label"))->accessibleName = "at depth " + std::to_string(depth + 1);
    }
    EXPECT_EQ(FocusedElement::text(*top)->find("at depth 10"), std::string::npos);
    EXPECT_NE(FocusedElement::text(*top)->find("at depth 9"), std::string::npos);
}

// The budget applies to each side by itself. Of 3000 characters, 10 precede the selection and all
// are kept; the text after starts at position 15, hence with "56789", and is cut at 1500 although
// far more follows. The selection is not counted against it.
TEST_F(FocusedElementTest, TheContextHoldsTheBudgetAroundTheSelection) {
    auto field = focus(FakeElement::make("text", repeated("0123456789", 300)));
    field->selected = CharacterRange{10, 5};
    DictationContext context = focused.context(1500);
    EXPECT_EQ(context.appName, "Gedit");
    EXPECT_EQ(context.bundleID, "org.gnome.gedit");
    EXPECT_EQ(context.windowTitle, "notes.txt - gedit");
    EXPECT_EQ(context.textBefore, "0123456789");
    EXPECT_EQ(context.selectedText, "01234");
    ASSERT_TRUE(context.textAfter);
    EXPECT_EQ(context.textAfter->size(), 1500u);
    EXPECT_EQ(context.textAfter->substr(0, 5), "56789");
    EXPECT_EQ(context.url, std::nullopt);
}

TEST_F(FocusedElementTest, TheContextCountsTheBudgetInUTF16Units) {
    // After the second emoji: in characters, or in the units of a field that counts them (as Qt's do),
    // where the runs read for the budget would cut an emoji in half.
    for (const auto& [countsUTF16, caret] : {std::pair{false, 4}, std::pair{true, 6}}) {
        auto field = focus(FakeElement::make("text", "ab😀😀cd😀e"));
        field->countsUTF16 = countsUTF16;
        field->caret = caret;
        DictationContext context = focused.context(3);
        EXPECT_EQ(context.textBefore, "😀") << countsUTF16; // a second one would split
        EXPECT_EQ(context.textAfter, "cd") << countsUTF16;  // and the third one after them
        EXPECT_EQ(context.selectedText, std::nullopt);
    }
}

// A field may report a stale or wrong caret. Position 99 in a text of 5 is treated as the end:
// everything is before it, and the text after is empty rather than absent.
TEST_F(FocusedElementTest, ACaretBeyondTheEndIsClamped) {
    auto field = focus(FakeElement::make("text", "hello"));
    field->caret = 99;
    DictationContext context = focused.context(1500);
    EXPECT_EQ(context.textBefore, "hello");
    EXPECT_EQ(context.textAfter, "");
}

// Here the budget counts graphemes, unlike the case with a caret: the thumb with its skin tone,
// the space, "o" and "k" make 4, though they are 7 UTF-16 units. The text after is absent because
// no position is known.
TEST_F(FocusedElementTest, WithoutACaretTheContextTakesTheLastGraphemesOfTheText) {
    auto view = focus(FakeElement::make("panel"));
    view->add(FakeElement::make("label"))->accessibleName = "first line";
    view->add(FakeElement::make("label"))->accessibleName = "👍🏽 ok";
    DictationContext context = focused.context(4);
    EXPECT_EQ(context.textBefore, "👍🏽 ok"); // the thumb and its skin tone are one character
    EXPECT_EQ(context.textAfter, std::nullopt);
}

// The address is looked for from the focused element up through its parents. A web address counts
// wherever it is found, but a file address on a parent is dropped, and is given only when the page
// itself has the focus.
TEST_F(FocusedElementTest, AWebPageGivesItsAddressAndOnlyTheElementsOwnDocumentMayBeAFile) {
    auto page = FakeElement::make("document web");
    page->document = "https://example.org/mail";
    auto field = page->add(FakeElement::make("entry", "hi"));
    focus(field);
    EXPECT_EQ(focused.context(1500).url, "https://example.org/mail");

    page->document = "file:///home/ada/page.html";
    EXPECT_EQ(focused.context(1500).url, std::nullopt);

    focus(page);
    EXPECT_EQ(focused.context(1500).url, "file:///home/ada/page.html");
}

TEST_F(FocusedElementTest, WithoutAFocusedElementTheContextNamesOnlyTheApplication) {
    DictationContext context = focused.context(1500);
    EXPECT_EQ(context, (DictationContext{"Gedit", "org.gnome.gedit", "notes.txt - gedit", {}, {}, {}, {}}));

    // With no frontmost application there is no process to ask about, so the query goes out
    // without one and the service answers with the focus of the active window.
    workspace.frontmost.reset();
    accessibility.focusOfActiveWindow = FakeElement::make("text", "found in the active window");
    accessibility.focusOfActiveWindow->caret = 5;
    EXPECT_EQ(focused.context(1500).textBefore, "found");
    EXPECT_EQ(accessibility.focusQueries.back(), std::nullopt);
}

// A locked session is secure whatever has the focus: the last check still has the plain text field
// focused and differs from the one before it only by the lock. Having no focus is not secure in
// itself.
TEST_F(FocusedElementTest, SecureContexts) {
    EXPECT_FALSE(focused.isSecureContext()); // no focus
    focus(FakeElement::make("password text", ""));
    EXPECT_TRUE(focused.isSecureContext());
    focus(FakeElement::make("text", ""));
    EXPECT_FALSE(focused.isSecureContext());
    workspace.locked = true;
    EXPECT_TRUE(focused.isSecureContext());
}

// The result depends on role, then editability, then application. Being editable turns a combo box
// or drawing area into text. An unreadable role or a filler stays unknown in most applications,
// but in Nautilus counts as not text, so the same role appears with two outcomes.
TEST_F(FocusedElementTest, FocusKinds) {
    EXPECT_EQ(focused.focusKind(), Kind::unknown("none"));
    struct Case {
        std::optional<std::string> role;
        bool editable;
        std::string application;
        Kind expected;
    };
    const std::vector<Case> cases = {
        {"text", false, "org.gnome.gedit", Kind::text()},
        {"password text", false, "org.gnome.gedit", Kind::text()},
        {"terminal", false, "org.gnome.Terminal", Kind::text()},
        {"document web", false, "firefox", Kind::text()},
        {"combo box", true, "org.gnome.gedit", Kind::text()},
        {"combo box", false, "org.gnome.gedit", Kind::notText("combo box")},
        {"push button", false, "org.gnome.gedit", Kind::notText("push button")},
        {"drawing area", true, "org.gnome.gedit", Kind::text()}, // a custom view that edits text
        {"table row", false, "org.gnome.Nautilus", Kind::notText("table row")},
        {std::nullopt, false, "org.gnome.Nautilus", Kind::notText("")},
        {"filler", false, "org.gnome.Nautilus", Kind::notText("filler")},
        {std::nullopt, false, "org.gnome.gedit", Kind::unknown("?")},
        {"filler", false, "org.gnome.gedit", Kind::unknown("filler")},
    };
    for (const auto& [role, editable, application, expected] : cases) {
        workspace.frontmost->identifier = application;
        // A new element for every case, so that neither the editable flag nor the role carries
        // over from the one before.
        focus(FakeElement::make(role))->editable = editable;
        EXPECT_EQ(focused.focusKind(), expected) << role.value_or("(unreadable)") << " in " << application;
    }
}

// Asks a given process for its selection, whether or not it is in front. A range past the end is
// refused, not clamped as a caret is: 20 + 50 is 70, while the text has 29 characters.
TEST_F(FocusedElementTest, AnotherApplicationsSelection) {
    constexpr pid_t reader = 77;
    EXPECT_EQ(focused.selectedText(reader), std::nullopt);
    auto page = FakeElement::make("document web", "Alan Turing was born in 1912.");
    accessibility.focusOfApplication[reader] = page;
    page->selected = CharacterRange{0, 11};
    EXPECT_EQ(focused.selectedText(reader), "Alan Turing");
    EXPECT_EQ(accessibility.focusQueries.back(), reader);
    page->selected = CharacterRange{5, 0};
    EXPECT_EQ(focused.selectedText(reader), std::nullopt);
    page->selected = CharacterRange{20, 50}; // beyond the text
    EXPECT_EQ(focused.selectedText(reader), std::nullopt);
}

// Success is judged by the field's content as well as by its answer, so a field that accepts a
// write and changes nothing counts as not having taken it. An empty text succeeds even there, as
// there is nothing to compare.
TEST_F(FocusedElementTest, InsertingReplacesTheSelectionAndReportsWhetherTheFieldTookIt) {
    auto field = focus(FakeElement::make("text", "Hello world"));
    field->editable = true;
    field->selected = CharacterRange{6, 5};
    EXPECT_EQ(focused.insertViaAX("there"), FocusedElement::Write::taken);
    EXPECT_EQ(field->content, "Hello there");
    field->caret = 0;
    EXPECT_EQ(focused.insertViaAX("你好，"), FocusedElement::Write::taken);
    EXPECT_EQ(field->content, "你好，Hello there");
    // Inserting at a caret is a write over an empty range at that position, so the same path
    // serves carets and selections.
    EXPECT_EQ(field->writes.back().first, (CharacterRange{0, 0}));

    field->ignoresWrites = true;
    EXPECT_EQ(focused.insertViaAX("lost"), FocusedElement::Write::notTaken);
    EXPECT_EQ(focused.insertViaAX(""), FocusedElement::Write::taken); // nothing to take

    field->ignoresWrites = false;
    field->refusesWrites = true;
    EXPECT_EQ(focused.insertViaAX("refused"), FocusedElement::Write::notTaken);

    field->refusesWrites = false;
    field->editable = false;
    EXPECT_EQ(focused.insertViaAX("read-only"), FocusedElement::Write::notTaken);
    EXPECT_EQ(field->writes.size(), 5u); // not the read-only one
}

// A field that counts UTF-16 units, as Qt's do: the write goes to its own positions, and only the run
// around it is read to see whether it was taken, however long the field.
TEST_F(FocusedElementTest, AWriteIntoALongFieldReadsOnlyAroundIt) {
    auto field = focus(FakeElement::make("text", repeated("😀", 100'000) + "end"));
    field->countsUTF16 = true;
    field->editable = true;
    // Just before "end": 100'000 emoji are 200'000 units. The inserted " x😀" is 1 + 1 + 2 = 4
    // units, which moves the caret to 200'004.
    field->caret = 200'000;
    EXPECT_EQ(focused.insertViaAX(" x😀"), FocusedElement::Write::taken);
    EXPECT_EQ(field->content, repeated("😀", 100'000) + " x😀end");
    EXPECT_EQ(field->caret, 200'004);
    EXPECT_EQ(field->charactersRead, 0);

    // As long a text in place of a selection: the selection's run tells.
    field->selected = CharacterRange{200'001, 3};
    EXPECT_EQ(focused.insertViaAX("😀y"), FocusedElement::Write::taken);
    EXPECT_EQ(field->content, repeated("😀", 100'000) + " 😀yend");
    field->selected = CharacterRange{200'001, 3};
    field->ignoresWrites = true;
    // Drops the reads made by the earlier writes, so that the loop below judges this insertion
    // alone.
    field->reads.clear();
    EXPECT_EQ(focused.insertViaAX("zzz"), FocusedElement::Write::notTaken);
    ASSERT_GE(field->reads.size(), 2u); // before its write, and after it until the field settles
    const std::pair<std::int64_t, std::int64_t> selection{200'001, 200'004};
    for (const auto& read : field->reads) EXPECT_EQ(read, selection);
}

// A write whose answer came after its bound may still have happened: once the application answers
// again, the field tells. Only a field left as it was did not take it; one that stays silent leaves
// the write unanswered, never refused.
TEST_F(FocusedElementTest, AWriteAnsweredLateIsFoundOutFromTheField) {
    using Write = FocusedElement::Write;
    struct Case {
        const char* name;
        std::optional<CharacterRange> selected;
        bool lands;
        bool silent;
        Write expected;
        const char* content;
    };
    // "Existing " is 9 characters, so this selects the word "text", which ends at 13, where the
    // caret stands in the other cases. The replacement " XXX" is 4 long too, so here again the
    // length alone cannot tell.
    const CharacterRange text{9, 4};
    const std::vector<Case> cases = {
        {"landed", {}, true, false, Write::taken, "Existing text XXX"},
        {"dropped", {}, false, false, Write::notTaken, "Existing text"},
        {"silent", {}, true, true, Write::unanswered, "Existing text XXX"},
        {"landed in place of a selection", text, true, false, Write::taken, "Existing  XXX"},
        {"dropped with its selection", text, false, false, Write::notTaken, "Existing text"},
    };
    for (const auto& [name, selected, lands, silent, expected, content] : cases) {
        auto field = focus(FakeElement::make("text", "Existing text"));
        field->editable = true;
        field->caret = 13;
        field->selected = selected;
        field->answersWritesLate = true;
        field->ignoresWrites = !lands;
        // A silent field is unanswered even though the text did land, as its content shows:
        // FocusedElement cannot see that, and a caller that took it for a refusal could insert the
        // text twice.
        field->staysSilent = silent;
        EXPECT_EQ(focused.insertViaAX(" XXX"), expected) << name;
        EXPECT_EQ(field->content, content) << name;
        EXPECT_EQ(field->answerWaits, 1) << name;
    }
}

// Some applications answer a write at once and apply it on their next turn: the field is read again
// before the write counts as lost.
TEST_F(FocusedElementTest, AWriteAppliedAMomentAfterItsAnswerIsTaken) {
    auto field = focus(FakeElement::make("text", "Existing text"));
    field->editable = true;
    field->caret = 13;
    // The write is answered in time, so the wait for a late answer is not used; what finds it is
    // repeated reading.
    field->writeShowsAfterReads = 3; // the third read after the write sees it
    EXPECT_EQ(focused.insertViaAX(" XXX"), FocusedElement::Write::taken);
    EXPECT_EQ(field->content, "Existing text XXX");
    EXPECT_EQ(field->answerWaits, 0);
}

// With a selection, its start counts and not the caret: in "Hello world" the selection starts at
// 6, so the answer is the space before it although the caret is at 11.
TEST_F(FocusedElementTest, TheTextBeforeTheCaretIsItsLastCharacter) {
    struct Case {
        std::string content;
        bool countsUTF16;
        std::optional<CharacterRange> selected;
        std::int64_t caret;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Hello", false, {}, 5, "o"},
        {"Hello", false, {}, 0, ""},
        {"a😀b", false, {}, 2, "😀"},
        {"a😀b", true, {}, 3, "😀"},
        {"😀b", true, {}, 3, "b"}, // the emoji's second half is read with it
        {"Hello world", false, CharacterRange{6, 5}, 11, " "},
    };
    for (const auto& [content, countsUTF16, selected, caret, expected] : cases) {
        auto field = FakeElement::make("text", content);
        field->countsUTF16 = countsUTF16;
        field->selected = selected;
        field->caret = caret;
        EXPECT_EQ(FocusedElement::textBeforeCaret(*field), expected) << content << " at " << caret;
        // Two positions are enough for any one code point, even where an emoji takes two units, so
        // the cost does not grow with the field.
        EXPECT_LE(field->charactersRead, 2);
    }
    // A field without text gives no value, while a caret at 0 gives an empty string: one means
    // unknown, the other that nothing precedes.
    EXPECT_EQ(FocusedElement::textBeforeCaret(*FakeElement::make("text")), std::nullopt);
}

// One look at the focus serves the secure check, the kind and the write.
TEST_F(FocusedElementTest, OneLookAsksTheFrontApplicationTheFocusAndItsRoleOnce) {
    auto field = focus(FakeElement::make("text", ""));
    field->editable = true;
    field->caret = 0;
    // The overloads below take this result instead of asking again, so the check, the kind and the
    // write all concern the same field even if the focus moves in between.
    const auto look = focused.look();
    EXPECT_FALSE(focused.isSecureContext(look));
    EXPECT_EQ(focused.focusKind(look), Kind::text());
    EXPECT_EQ(focused.insertViaAX(look, "hello"), FocusedElement::Write::taken);
    EXPECT_EQ(field->content, "hello");
    EXPECT_EQ(workspace.frontmostQueries, 1);
    EXPECT_EQ(accessibility.focusQueries.size(), 1u);
    EXPECT_EQ(field->roleRequests, 1);
}

// With no text to compare, the field's own answer decides. A missing caret or a missing focus is
// different: there is no place to write, so the result is not taken.
TEST_F(FocusedElementTest, AWriteIntoAFieldWhoseTextCannotBeReadIsTrusted) {
    auto field = focus(FakeElement::make("text")); // offers no text to read back
    field->editable = true;
    field->caret = 0;
    EXPECT_EQ(focused.insertViaAX("hello"), FocusedElement::Write::taken);
    field->caret.reset();
    EXPECT_EQ(focused.insertViaAX("nowhere to put it"), FocusedElement::Write::notTaken);
    accessibility.focusOfApplication.clear();
    EXPECT_EQ(focused.insertViaAX("no focus"), FocusedElement::Write::notTaken);
}

TEST_F(FocusedElementTest, AHandleKeepsItsFieldAndCountsItsCaretInUTF16Units) {
    EXPECT_EQ(focused.currentHandle(), std::nullopt);
    auto field = focus(FakeElement::make("text", "😀 ok"));
    field->caret = 2;
    auto handle = focused.currentHandle();
    ASSERT_TRUE(handle);
    // Moves the focus away; the handle must go on reading the field it was made for, not whatever
    // is focused now.
    focus(FakeElement::make("push button"));
    EXPECT_EQ(handle->value(), "😀 ok");
    // The emoji and the space are 2 characters but 2 + 1 = 3 units. Below, a selection starting at
    // character 3 gives 4, since its start then stands for the caret.
    EXPECT_EQ(handle->caret(), 3);
    field->selected = CharacterRange{3, 2};
    EXPECT_EQ(handle->caret(), 4);
}

TEST_F(FocusedElementTest, TrustIsTheServiceBeingOn) {
    EXPECT_TRUE(focused.isTrusted());
    accessibility.enabled = false;
    EXPECT_FALSE(focused.isTrusted());
    // Asking only passes the request on to the service, which is counted once.
    focused.requestTrust();
    EXPECT_EQ(accessibility.enableRequests, 1);
}

} // namespace
} // namespace tarvish
