#include "TarvishCore/System/TextInserter.h"
#include "TarvishCore/System/PasteKeyTable.h"

#include "Support/FakeAccessibility.h"
#include "Support/InMemoryClipboard.h"
#include "Support/ManualExecutor.h"
#include "Support/RecordingKeySynthesizer.h"
#include "Support/VirtualClock.h"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using testing::FakeElement;
using testing::InMemoryClipboard;
using Method = TextInserter::Method;
using Shortcut = KeySynthesizer::Shortcut;

constexpr pid_t appPID = 900;

class TextInserterTest : public ::testing::Test {
protected:
    void SetUp() override {
        workspace.frontmost = RunningApplication{appPID, "Editor", "org.example.Editor", "draft"};
        field = FakeElement::make("text", "Dear ");
        field->editable = true;
        field->caret = 5;
        accessibility.focusOfApplication[appPID] = field;
    }

    // Starts the insertion; its result once the main thread and the desktop worker have run what is due.
    std::optional<Method> insert(const std::string& text, std::optional<std::string> bundleID = {}) {
        result.reset();
        inserter.insert(text, bundleID, [this](Method method) { result = method; });
        settle();
        return result;
    }
    void settle() {
        while (desktop.runUntilIdle() + mainThread.runUntilIdle() > 0) {}
    }

    // The focused application pastes what the selection its keys read holds when they arrive: the
    // primary selection where the text went there too (xterm's Shift+Insert), else the clipboard.
    void pastingApplication() {
        keys.onSend = [this](Shortcut) {
            pasted = clipboard.take(clipboard.isTransient(Selection::primary) ? Selection::primary : Selection::clipboard);
        };
    }

    testing::FakeAccessibility accessibility;
    testing::FakeWorkspace workspace;
    FocusedElement focusedElement{accessibility, workspace};
    InMemoryClipboard clipboard;
    testing::RecordingKeySynthesizer keys;
    testing::VirtualClock clock;
    testing::ManualExecutor mainThread;
    testing::ManualExecutor desktop;
    TextInserter inserter{focusedElement, clipboard, keys, clock, mainThread, desktop};
    std::shared_ptr<FakeElement> field;
    std::optional<Method> result;
    std::optional<std::string> pasted;
};

const ClipboardSnapshot usersClipboard = {
    {{"text/plain;charset=utf-8", "copied earlier"}, {"text/html", "<b>copied</b> earlier"},
     {"application/x-spreadsheet-cells", std::string("\x00\x01\xff", 3)}}};

TEST_F(TextInserterTest, EmptyTextTouchesNothing) {
    clipboard.contents() = usersClipboard;
    EXPECT_EQ(insert(""), Method::accessibility);
    EXPECT_TRUE(field->writes.empty());
    EXPECT_EQ(clipboard.changeCount(Selection::clipboard), 0u);
    EXPECT_TRUE(keys.sent.empty());
}

TEST_F(TextInserterTest, AFieldThatTakesTheWriteGetsTheTextDirectly) {
    clipboard.contents() = usersClipboard;
    EXPECT_EQ(insert("Ada"), Method::accessibility);
    EXPECT_EQ(field->content, "Dear Ada");
    EXPECT_EQ(clipboard.changeCount(Selection::clipboard), 0u);
    EXPECT_TRUE(keys.sent.empty());
}

// A write whose application stays silent may still land: it is neither pasted nor copied.
TEST_F(TextInserterTest, AWriteLeftUnansweredIsNeitherPastedNorCopied) {
    clipboard.contents() = usersClipboard;
    field->answersWritesLate = true;
    field->staysSilent = true;
    EXPECT_EQ(insert("Ada"), Method::unconfirmed);
    EXPECT_EQ(clipboard.changeCount(Selection::clipboard), 0u);
    EXPECT_TRUE(keys.sent.empty());
}

// Each terminal gets the keys it pastes with as it comes: stock xterm has no Ctrl+Shift+V (it types
// ^V there) and pastes the primary selection with Shift+Insert.
TEST_F(TextInserterTest, PasteOnlyApplicationsAreNeverWrittenToDirectlyAndGetTheirOwnPasteKeys) {
    pastingApplication();
    field->ignoresWrites = true; // as Emacs, off the accessibility bus
    struct Case {
        const char* identifier;
        Shortcut shortcut;
        const char* names;
    };
    for (const auto& [identifier, shortcut, names] :
         {Case{"firefox", Shortcut::paste, "Ctrl+V"}, Case{"Chromium", Shortcut::paste, "Ctrl+V"},
          Case{"org.gnome.Terminal", Shortcut::controlShiftV, "Ctrl+Shift+V"},
          Case{"kitty", Shortcut::controlShiftV, "Ctrl+Shift+V"}, Case{"XTerm", Shortcut::shiftInsert, "Shift+Insert"},
          Case{"UXTerm", Shortcut::shiftInsert, "Shift+Insert"}, Case{"URxvt", Shortcut::shiftInsert, "Shift+Insert"},
          Case{"Emacs", Shortcut::shiftInsert, "Shift+Insert"}}) {
        keys.sent.clear();
        pasted.reset();
        EXPECT_EQ(insert("ls -l", identifier), Method::paste) << identifier;
        EXPECT_EQ(keys.sent, std::vector{shortcut}) << identifier;
        EXPECT_EQ(pasted, "ls -l") << identifier;
        EXPECT_EQ(inserter.pasteKeys(identifier), names) << identifier;
    }
    EXPECT_EQ(field->writes.size(), 1u) << "Emacs, no terminal, is tried first";
    EXPECT_FALSE(PasteKeyTable::isTerminal("Emacs"));
    EXPECT_FALSE(TextInserter::pasteOnly().contains("xterm-256color")); // exact matches only
    EXPECT_EQ(inserter.pasteKeys(std::nullopt), "Ctrl+V");
}

// On a keyboard with no key for "v" the synthesizer presses Shift+Insert for Ctrl+V: the user is told
// those keys, and a terminal's own keys stay.
TEST_F(TextInserterTest, OnAKeyboardWithNoKeyForVTheUserIsToldTheKeysThatPaste) {
    keys.typesV = false;
    EXPECT_EQ(inserter.pasteKeys("firefox"), "Shift+Insert");
    EXPECT_EQ(inserter.pasteKeys(std::nullopt), "Shift+Insert");
    EXPECT_EQ(inserter.pasteKeys("kitty"), "Ctrl+Shift+V");
}

// GNOME Terminal asks for the clipboard's formats at each change and drops paste keys that come first:
// its keys wait for that answer, and no other application's do.
TEST_F(TextInserterTest, TheKeysWaitForTheFormatsReadOnlyWhereTheApplicationNeedsIt) {
    field->ignoresWrites = true;
    for (const auto& [identifier, waits] : {std::pair{"org.gnome.Terminal", true}, std::pair{"kitty", false},
                                           std::pair{"firefox", false}}) {
        clipboard.formatsAwaited.clear();
        std::size_t awaitedAtKeys = 99;
        keys.onSend = [&](Shortcut) {
            awaitedAtKeys = clipboard.formatsAwaited.size();
            pasted = clipboard.take();
        };
        EXPECT_EQ(insert("ls -l", identifier), Method::paste) << identifier;
        EXPECT_EQ(awaitedAtKeys, waits ? 1u : 0u) << identifier;
    }
}

// A terminal is known by its role where it describes itself, whatever its window class, and by the
// shared table in any case: neither gets a direct write or Ctrl+V (a program there reads ^V).
TEST_F(TextInserterTest, TerminalsKnownByTheirRoleOrTheTableGetTheirPasteKeysAndNoDirectWrite) {
    pastingApplication();
    struct Case {
        const char* identifier;
        const char* role;
        Shortcut shortcut;
    };
    for (const auto& [identifier, role, shortcut] :
         {Case{"org.example.Shell", "terminal", Shortcut::controlShiftV}, Case{"Lxterminal", "filler", Shortcut::controlShiftV},
          Case{"MATE-TERMINAL", "", Shortcut::controlShiftV}, Case{"xterm", "", Shortcut::shiftInsert},
          Case{"org.example.Shell", "text", Shortcut::paste}}) {
        field->roleName = role;
        field->ignoresWrites = shortcut == Shortcut::paste;
        keys.sent.clear();
        EXPECT_EQ(insert("ls -l", identifier), Method::paste) << identifier << " " << role;
        EXPECT_EQ(keys.sent, std::vector{shortcut}) << identifier << " " << role;
        EXPECT_EQ(TextInserter::pasteKeysOf(identifier, role).shortcut, shortcut) << identifier << " " << role;
        EXPECT_EQ(field->writes.size(), shortcut == Shortcut::paste ? 1u : 0u) << identifier << " " << role;
        field->writes.clear();
    }
    EXPECT_EQ(inserter.pasteKeys("org.example.Shell", "terminal"), "Ctrl+Shift+V");
}

// The clipboard work before the keys may take seconds: a user who went to another application
// meanwhile, or to another window of the same program in another process, gets no keys there; the
// user's clipboard is back and the text is the caller's. A title that changed is the same window.
TEST_F(TextInserterTest, ThePasteKeysAreNotSentWhenAnotherApplicationCameToTheFront) {
    field->refusesWrites = true;
    clipboard.contents() = usersClipboard;
    pastingApplication();
    const RunningApplication meant = *workspace.frontmost;
    struct Case {
        RunningApplication front;
        Method method;
    };
    for (const auto& [front, method] :
         {Case{{appPID + 1, "Other", "org.example.Other", "notes"}, Method::switched},
          Case{{appPID + 1, "Editor", "org.example.Editor", "draft"}, Method::switched},
          Case{{appPID, "Editor", "org.example.Editor", "draft (edited)"}, Method::paste}}) {
        workspace.frontmost = meant;
        keys.sent.clear();
        result.reset();
        inserter.insert("Ada", std::nullopt, [this](Method method) { result = method; });
        workspace.frontmost = front;
        settle();
        EXPECT_EQ(result, method) << front.name << " " << *front.pid;
        EXPECT_EQ(keys.sent.size(), method == Method::paste ? 1u : 0u);
        EXPECT_EQ(clipboard.contents(), usersClipboard);
    }
}

// Both selections hold the text for a key that reads the primary one (xterm's own setting may point
// it at the clipboard), and both come back, unless the user changed one meanwhile.
TEST_F(TextInserterTest, APasteFromThePrimarySelectionGivesBothSelectionsBack) {
    const ClipboardSnapshot usersSelection = {{{InMemoryClipboard::plainText, "selected earlier"}}};
    clipboard.contents() = usersClipboard;
    clipboard.contents(Selection::primary) = usersSelection;
    keys.onSend = [this](Shortcut) {
        EXPECT_TRUE(clipboard.isTransient(Selection::primary));
        EXPECT_EQ(clipboard.contents(), (ClipboardSnapshot{{{InMemoryClipboard::plainText, "ls -l"}}}));
        pasted = clipboard.take(Selection::primary);
    };
    EXPECT_EQ(insert("ls -l", "XTerm"), Method::paste);
    EXPECT_EQ(pasted, "ls -l");
    EXPECT_EQ(clipboard.contents(), usersClipboard);
    EXPECT_EQ(clipboard.contents(Selection::primary), usersSelection);

    // The user selects something else before the terminal took the text: that selection stays.
    keys.onSend = nullptr;
    const ClipboardSnapshot selectedNow = {{{InMemoryClipboard::plainText, "selected just now"}}};
    inserter.insert("pwd", "XTerm", [this](Method method) { result = method; });
    desktop.runUntilIdle();
    clipboard.replaceFromElsewhere(selectedNow, Selection::primary);
    EXPECT_EQ(clipboard.take(), "pwd");
    settle();
    EXPECT_EQ(result, Method::paste);
    EXPECT_EQ(clipboard.contents(Selection::primary), selectedNow);
    EXPECT_EQ(clipboard.contents(), usersClipboard);
}

TEST_F(TextInserterTest, APasteGivesTheUsersClipboardBackOnceTheTextWasTaken) {
    field->ignoresWrites = true;
    clipboard.contents() = usersClipboard;
    keys.onSend = [this](Shortcut) {
        EXPECT_TRUE(clipboard.isTransient()); // clipboard histories skip the dictated text
        pasted = clipboard.take();
    };
    EXPECT_EQ(insert("Ada"), Method::paste);
    EXPECT_EQ(pasted, "Ada");
    EXPECT_EQ(field->writes.size(), 1u); // tried first
    EXPECT_EQ(clipboard.contents(), usersClipboard);
    EXPECT_EQ(clipboard.restores(), 1);
    EXPECT_EQ(clipboard.changeCount(Selection::primary), 0u); // Ctrl+V does not read it
    EXPECT_EQ(clock.activeTimers(), 0u);
}

TEST_F(TextInserterTest, TheRestoreWaitsForTheTakeOrForTheBound) {
    field->ignoresWrites = true;
    clipboard.contents() = usersClipboard;
    inserter.insert("slow", std::nullopt, [this](Method method) { result = method; });
    settle();
    clock.advance(TextInserter::pasteBound - 1ms);
    settle();
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(clipboard.contents(), (ClipboardSnapshot{{{InMemoryClipboard::plainText, "slow"}}}));

    EXPECT_EQ(clipboard.take(), "slow"); // a slow application takes it late
    settle();
    EXPECT_EQ(result, Method::paste);
    EXPECT_EQ(clipboard.contents(), usersClipboard);

    // Not taken within the bound: the user hears the text may still come, and it stays offered until
    // the end of the offer, which gives the user's clipboard back.
    result.reset();
    bool readLate = false;
    inserter.insert("ignored", std::nullopt, [this](Method method) { result = method; }, {}, [&] { readLate = true; });
    settle();
    clock.advance(TextInserter::pasteBound);
    settle();
    EXPECT_EQ(result, Method::unconfirmed);
    EXPECT_EQ(clipboard.contents(), (ClipboardSnapshot{{{InMemoryClipboard::plainText, "ignored"}}}));
    clock.advance(TextInserter::offeredBound);
    settle();
    EXPECT_EQ(clipboard.contents(), usersClipboard);
    EXPECT_EQ(clipboard.take(), "copied earlier"); // what a paste even later reads
    settle();
    EXPECT_FALSE(readLate);
    EXPECT_EQ(clock.activeTimers(), 0u);
}

// A busy application reads the text after the bound, while it is still offered: that is the paste after
// all, told once, and the user's clipboard comes back after it.
TEST_F(TextInserterTest, AReadAfterTheBoundIsThePasteAfterAll) {
    field->ignoresWrites = true;
    clipboard.contents() = usersClipboard;
    std::vector<Method> told;
    int readLate = 0;
    inserter.insert("Ada", std::nullopt, [&](Method method) { told.push_back(method); }, {}, [&] { ++readLate; });
    settle();
    clock.advance(TextInserter::pasteBound + 1s);
    settle();
    EXPECT_EQ(told, std::vector{Method::unconfirmed});
    EXPECT_EQ(clipboard.take(), "Ada");
    settle();
    EXPECT_EQ(readLate, 1);
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(clipboard.contents(), usersClipboard);
    clock.advance(TextInserter::offeredBound);
    settle();
    EXPECT_EQ(readLate, 1);
    EXPECT_EQ(clock.activeTimers(), 0u);
}

// The next paste begins while an earlier text is still offered: the user's clipboard comes back first,
// so that the next paste keeps and restores the user's contents, not the earlier dictation.
TEST_F(TextInserterTest, TheNextPasteGivesTheUsersClipboardBackBeforeKeepingIt) {
    field->ignoresWrites = true;
    clipboard.contents() = usersClipboard;
    inserter.insert("unread", std::nullopt, [this](Method method) { result = method; });
    settle();
    clock.advance(TextInserter::pasteBound);
    settle();
    ASSERT_EQ(result, Method::unconfirmed);
    pastingApplication();
    EXPECT_EQ(insert("Bea"), Method::paste);
    EXPECT_EQ(pasted, "Bea");
    EXPECT_EQ(clipboard.contents(), usersClipboard);
    EXPECT_EQ(clock.activeTimers(), 0u);
}

// A busy application off the accessibility bus reads the text a second and a half after the keys: the
// text is in, so the user is not told to paste it again, and their clipboard comes back.
TEST_F(TextInserterTest, ABusyApplicationsLateReadIsAPaste) {
    field->ignoresWrites = true;
    clipboard.contents() = usersClipboard;
    inserter.insert("Ada", std::nullopt, [this](Method method) { result = method; });
    settle();
    clock.advance(1600ms);
    settle();
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(clipboard.take(), "Ada");
    settle();
    EXPECT_EQ(result, Method::paste);
    EXPECT_EQ(clipboard.contents(), usersClipboard);
}

// The owner of the user's clipboard (or of the selection the terminal's keys read) did not answer: what
// it holds is unknown, so nothing is written over it and no key is pressed.
TEST_F(TextInserterTest, WhenTheUsersContentsCannotBeReadNothingIsPastedOverThem) {
    field->ignoresWrites = true;
    const ClipboardSnapshot usersSelection = {{{InMemoryClipboard::plainText, "selected earlier"}}};
    for (const auto& [silent, identifier] : {std::pair{Selection::clipboard, std::optional<std::string>{}},
                                             std::pair{Selection::primary, std::optional<std::string>{"XTerm"}}}) {
        clipboard.contents() = usersClipboard;
        clipboard.contents(Selection::primary) = usersSelection;
        clipboard.ownerSilent(true, silent);
        const auto changes = clipboard.changeCount(Selection::clipboard);
        EXPECT_EQ(insert("Ada", identifier), Method::notPasted);
        EXPECT_TRUE(keys.sent.empty());
        EXPECT_EQ(clipboard.changeCount(Selection::clipboard), changes);
        EXPECT_EQ(clipboard.contents(), usersClipboard);
        EXPECT_EQ(clipboard.contents(Selection::primary), usersSelection);
        EXPECT_EQ(clock.activeTimers(), 0u);
        clipboard.ownerSilent(false, silent);
    }
}

// A selection that did not take the text still holds what was there: the keys would paste that (perhaps
// a copied password), so they are not pressed, and the other selection gets its contents back.
TEST_F(TextInserterTest, WhenASelectionDoesNotTakeTheTextNoKeyIsPressed) {
    field->ignoresWrites = true;
    clipboard.contents() = usersClipboard;
    clipboard.refusesText(true, Selection::primary);
    EXPECT_EQ(insert("ls -l", "XTerm"), Method::notPasted);
    EXPECT_TRUE(keys.sent.empty());
    EXPECT_EQ(clipboard.contents(), usersClipboard);
    EXPECT_EQ(clipboard.restores(), 1);
}

// A busy browser reads the text, then the formats again well after: its paste is already in, and the
// user's clipboard may come back only once it is done reading, or it drops the paste.
TEST_F(TextInserterTest, AnApplicationStillReadingAtTheBoundHasThePasteAndItsClipboardComesBackAfter) {
    field->ignoresWrites = true;
    clipboard.contents() = usersClipboard;
    inserter.insert("Ada", std::nullopt, [this](Method method) { result = method; });
    settle();
    clock.advance(TextInserter::pasteBound - 1ms);
    EXPECT_EQ(clipboard.take(Selection::clipboard, true), "Ada");
    settle();
    clock.advance(TextInserter::pasteOverBound - 1ms);
    settle();
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(clipboard.restores(), 0);
    clipboard.doneReading();
    settle();
    EXPECT_EQ(result, Method::paste);
    EXPECT_EQ(clipboard.contents(), usersClipboard);

    // One that never says it is done gets its paste too, and the clipboard back at the later bound.
    result.reset();
    inserter.insert("Bea", std::nullopt, [this](Method method) { result = method; });
    settle();
    EXPECT_EQ(clipboard.take(Selection::clipboard, true), "Bea");
    settle();
    clock.advance(TextInserter::pasteOverBound - 1ms);
    settle();
    EXPECT_EQ(result, std::nullopt);
    clock.advance(1ms);
    settle();
    EXPECT_EQ(result, Method::paste);
    EXPECT_EQ(clipboard.contents(), usersClipboard);
}

TEST_F(TextInserterTest, AnEmptyClipboardIsEmptyAgainAfterThePaste) {
    field->ignoresWrites = true;
    pastingApplication();
    EXPECT_EQ(insert("Ada"), Method::paste);
    EXPECT_EQ(pasted, "Ada");
    EXPECT_TRUE(clipboard.contents().empty());
}

TEST_F(TextInserterTest, SomethingCopiedDuringThePasteIsKept) {
    field->ignoresWrites = true;
    clipboard.contents() = usersClipboard;
    inserter.insert("Ada", std::nullopt, [this](Method method) { result = method; });
    desktop.runUntilIdle();
    EXPECT_EQ(clipboard.take(), "Ada");
    const ClipboardSnapshot copiedNow = {{{InMemoryClipboard::plainText, "copied just now"}}};
    clipboard.replaceFromElsewhere(copiedNow);
    settle();
    EXPECT_EQ(result, Method::paste);
    EXPECT_EQ(clipboard.contents(), copiedNow);
    EXPECT_EQ(clipboard.restores(), 0);
}

TEST_F(TextInserterTest, APasteWhoseKeystrokesWereNotDeliveredLeavesTheTextOnTheClipboard) {
    field->ignoresWrites = true;
    clipboard.contents() = usersClipboard;
    keys.delivers = false;
    EXPECT_EQ(insert("Ada"), Method::clipboardOnly);
    clock.advance(TextInserter::pasteBound * 2);
    settle();
    EXPECT_EQ(clipboard.contents(), (ClipboardSnapshot{{{InMemoryClipboard::plainText, "Ada"}}}));
    EXPECT_TRUE(clipboard.isTransient());
    EXPECT_EQ(clipboard.restores(), 0);
}

// Left where the keys that the user is told of paste from.
TEST_F(TextInserterTest, WithoutSyntheticKeystrokesTheTextGoesWhereTheApplicationsPasteKeysRead) {
    field->refusesWrites = true;
    clipboard.contents() = usersClipboard;
    keys.available = false;
    EXPECT_EQ(insert("Ada"), Method::clipboardOnly);
    EXPECT_TRUE(keys.sent.empty());
    const ClipboardSnapshot text = {{{InMemoryClipboard::plainText, "Ada"}}};
    EXPECT_EQ(clipboard.contents(), text);
    EXPECT_TRUE(clipboard.isTransient());
    EXPECT_EQ(clipboard.changeCount(Selection::primary), 0u);

    EXPECT_EQ(insert("Ada", "XTerm"), Method::clipboardOnly);
    EXPECT_EQ(clipboard.contents(Selection::primary), text);
    EXPECT_TRUE(clipboard.isTransient(Selection::primary));
}

TEST_F(TextInserterTest, NoPasteIsFinishedAfterTheInserterIsGone) {
    field->ignoresWrites = true;
    bool completed = false;
    {
        TextInserter shortLived{focusedElement, clipboard, keys, clock, mainThread, desktop};
        shortLived.insert("Ada", std::nullopt, [&](Method) { completed = true; });
    }
    clock.advance(TextInserter::pasteBound);
    settle();
    EXPECT_FALSE(completed);
    EXPECT_TRUE(keys.sent.empty());
    EXPECT_EQ(clock.activeTimers(), 0u);
}

// The main thread never waits on another clipboard owner or on the display: the snapshot, the write,
// the keys and the restore are the desktop worker's, and the completion comes after the restore.
TEST_F(TextInserterTest, ThePastesClipboardWorkAndKeysRunOnTheDesktopWorker) {
    field->ignoresWrites = true;
    clipboard.contents() = usersClipboard;
    inserter.insert("Ada", std::nullopt, [this](Method method) { result = method; });
    mainThread.runUntilIdle();
    EXPECT_TRUE(keys.sent.empty());
    EXPECT_EQ(clipboard.changeCount(Selection::clipboard), 0u);

    desktop.runUntilIdle();
    EXPECT_EQ(keys.sent, std::vector{Shortcut::paste});
    EXPECT_EQ(clipboard.take(), "Ada");
    mainThread.runUntilIdle();
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(clipboard.restores(), 0);

    desktop.runUntilIdle();
    EXPECT_EQ(clipboard.contents(), usersClipboard);
    EXPECT_EQ(result, std::nullopt);
    mainThread.runUntilIdle();
    EXPECT_EQ(result, Method::paste);
}

TEST(TextInserterSpacing, ASpaceContinuesLatinWordsAndSentencesOnly) {
    struct Case {
        const char* text;
        std::optional<std::string> before;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"world", "Hello,", " world"},
        {"Next", "Done.", " Next"},
        {"more", "word", " more"},
        {"42", "item", " 42"},
        {"hello", "你好", "hello"},
        {"hello", "Hi ", "hello"},
        {"hello", "Hi\n", "hello"},
        {"你好", "Hello", "你好"},
        {"，然后", "Hello", "，然后"},
        {"\"quoted\"", "said", "\"quoted\""},
        {"hello", std::string(), "hello"},
        {"hello", std::nullopt, "hello"},
        {"", "word", ""},
        {"e\u0301t\u00e9", "word", "e\u0301t\u00e9"}, // starts with a letter and its accent
        {"x", "cafe\u0301", "x"},
    };
    for (const auto& [text, before, expected] : cases)
        EXPECT_EQ(TextInserter::spaced(text, before), expected) << text << " after " << before.value_or("(none)");
}

TEST(TextInserterMethod, NamesAreTheCaseNames) {
    EXPECT_EQ(toString(Method::accessibility), "accessibility");
    EXPECT_EQ(toString(Method::paste), "paste");
    EXPECT_EQ(toString(Method::clipboardOnly), "clipboardOnly");
    EXPECT_EQ(toString(Method::notPasted), "notPasted");
}

} // namespace
} // namespace tarvish
