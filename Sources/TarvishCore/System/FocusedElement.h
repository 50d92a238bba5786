#pragma once

#include "TarvishCore/Rewrite/DictationContext.h"
#include "TarvishCore/Platform/Accessibility.h"
#include "TarvishCore/Platform/Workspace.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tarvish {

// Every question about the keyboard focus in other applications: whether we may read it at all,
// whether it is in a secure context (no dictation may start there), what kind of element has it, the
// text around the caret, another application's selection, and writing text straight into the field.
// It keeps no state: every call asks the session again, except those given a `Focus` looked at before.
// Failures read as nothing. Every call waits on other processes: the application calls it on its
// desktop worker, one call at a time, never on its GUI thread.
class FocusedElement {
public:
    // The focus as one look found it: the front application, its focused element and that element's
    // role, each asked once, so that the steps of one delivery ask them once between them.
    struct Focus {
        std::optional<RunningApplication> frontmost;
        std::shared_ptr<AccessibleElement> element;
        std::string role; // empty when there is no element or it names none
    };

    // A kept reference to one element, so that the same field can be read again after the focus moved.
    struct Handle {
        std::shared_ptr<AccessibleElement> element;

        std::optional<std::string> value() const; // FocusedElement::text
        // Where its selection starts (or its caret is), in UTF-16 code units of `value()`.
        std::optional<std::int64_t> caret() const;
    };

    // Whether the focused element takes text. The role is the accessibility service's role name.
    struct FocusKind {
        enum class Kind { notText, unknown, text };
        Kind kind;
        std::string role; // empty for `text`

        static FocusKind notText(std::string role) { return {Kind::notText, std::move(role)}; }
        static FocusKind unknown(std::string role) { return {Kind::unknown, std::move(role)}; }
        static FocusKind text() { return {Kind::text, {}}; }
        bool operator==(const FocusKind&) const = default;
    };

    FocusedElement(Accessibility& accessibility, Workspace& workspace);

    // Whether the accessibility service exposes other applications' trees; requestTrust switches it on.
    bool isTrusted();
    void requestTrust();

    Focus look();
    // The front application alone, asked now.
    std::optional<RunningApplication> frontmost();
    // The screen is locked, another client holds the keyboard (a password prompt), or the focus is in
    // a password field.
    bool isSecureContext();
    bool isSecureContext(const Focus& focus);
    std::optional<Handle> currentHandle();
    FocusKind focusKind();
    FocusKind focusKind(const Focus& focus);
    // The text another application has selected, for the application of that process.
    std::optional<std::string> selectedText(pid_t application);
    // The focus's surroundings; at most `budget` UTF-16 code units of text on each side of the caret
    // or selection (the selection itself is never cut).
    DictationContext context(std::int64_t budget);
    DictationContext context(const Focus& focus, std::int64_t budget);
    // What became of a direct write: the field took it, it did not (the text is known to be absent),
    // or its application has not answered since (the text may land in it yet, or never).
    enum class Write { taken, notTaken, unanswered };
    // Writes `text` in place of the focused field's selection. Taken when the field's text changed, or
    // when its text cannot be read (the write is then trusted). A field that accepted a non-empty text
    // but left its text as it was for `settleBound` did not take it. A write whose answer came too late
    // is found out once the application answers again, within `lateAnswerBound`: only a field left as
    // it was did not take it. Only the text around the write is read, never the whole text.
    Write insertViaAX(const std::string& text);
    Write insertViaAX(const Focus& focus, const std::string& text);
    static constexpr std::chrono::milliseconds settleBound{300};
    static constexpr std::chrono::milliseconds lateAnswerBound{3000};
    // The last character before the focused element's selection or caret (the text read for it may
    // hold one more before it); nothing when it cannot be read.
    static std::optional<std::string> textBeforeCaret(AccessibleElement& element);

    // An element's text: what it holds as text (at most 200,000 UTF-16 units, the empty text
    // included), else the static texts of its subtree (at most 400 elements, depths 0 to 9) joined by
    // line feeds; nothing when there is neither.
    static std::optional<std::string> text(AccessibleElement& element);

private:
    std::shared_ptr<AccessibleElement> focused(const std::optional<RunningApplication>& frontmost);

    Accessibility& accessibility_;
    Workspace& workspace_;
};

} // namespace tarvish
