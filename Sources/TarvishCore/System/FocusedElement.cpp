#include "TarvishCore/System/FocusedElement.h"

#include "TarvishCore/Support/UTF16.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace tarvish {

namespace {

constexpr std::int64_t maximumTextUnits = 200'000;
constexpr int maximumWalkVisits = 400;
constexpr int maximumWalkDepth = 9;
constexpr int maximumParentHops = 64;
constexpr const char* passwordRole = "password text";
constexpr auto settlePollInterval = std::chrono::milliseconds(30);

// Roles that always take text: single- and multi-line fields, password fields, terminals, documents.
const std::set<std::string>& textRoles() {
    static const std::set<std::string> roles = {"text", "entry", "password text", "terminal", "document web",
                                                "document text"};
    return roles;
}

// Roles known not to take text. A combo box takes text only when it is editable, which is asked first.
const std::set<std::string>& nonTextRoles() {
    static const std::set<std::string> roles = {
        "list", "list box", "tree", "table", "tree table", "table row", "list item", "tree item", "table cell",
        "column header", "table column header", "push button", "check box", "radio button", "toggle button",
        "combo box", "push button menu", "slider", "spin button", "image", "icon", "link", "page tab list",
        "page tab", "tool bar", "menu", "popup menu", "menu item", "check menu item", "radio menu item",
        "menu bar", "desktop icon"};
    return roles;
}

// File managers: whatever has the focus there is a file, not a field.
const std::set<std::string>& fileManagers() {
    static const std::set<std::string> identifiers = {
        "org.gnome.Nautilus", "Nautilus", "org.kde.dolphin", "dolphin", "nemo", "Nemo", "thunar", "Thunar",
        "caja", "Caja", "pcmanfm", "Pcmanfm", "pcmanfm-qt"};
    return identifiers;
}

// Roles of text that is only shown.
bool isStaticText(const std::string& role) {
    return role == "label" || role == "static" || role == "paragraph" || role == "heading";
}

// The text an element holds as text, whole; nothing when it offers none.
std::optional<std::string> wholeText(AccessibleElement& element) {
    auto count = element.characterCount();
    if (!count) return std::nullopt;
    if (*count == 0) return std::string();
    return element.text(0, *count);
}

// Each run is read one position longer at its far end than the units wanted: where positions are
// UTF-16 units that end may split a character, and the cut of the run to the units drops the half.
constexpr std::int64_t splitHalf = 1;

void collectStaticTexts(AccessibleElement& element, int depth, int& visited, std::vector<std::string>& found) {
    if (visited >= maximumWalkVisits || depth > maximumWalkDepth) return;
    ++visited;
    if (isStaticText(element.role().value_or(""))) {
        auto shown = element.characterCount() ? wholeText(element) : element.name();
        if (shown && !shown->empty()) {
            found.push_back(*shown);
            return;
        }
    }
    const int children = element.childCount();
    for (int index = 0; index < children && visited < maximumWalkVisits; ++index)
        if (auto child = element.child(index)) collectStaticTexts(*child, depth + 1, visited, found);
}

// The selection, or the caret as an empty selection.
std::optional<CharacterRange> selectedRange(AccessibleElement& element) {
    if (auto selection = element.selection()) return selection;
    if (auto caret = element.caretOffset()) return CharacterRange{*caret, 0};
    return std::nullopt;
}

// The web address of the document the element is in: its own or its nearest ancestor's.
std::optional<std::string> webAddress(std::shared_ptr<AccessibleElement> element) {
    for (int hop = 0; element && hop < maximumParentHops; ++hop, element = element->parent())
        if (auto address = element->documentURL()) {
            if (address->starts_with("http")) return address;
            return std::nullopt;
        }
    return std::nullopt;
}

} // namespace

std::optional<std::string> FocusedElement::Handle::value() const { return FocusedElement::text(*element); }

std::optional<std::int64_t> FocusedElement::Handle::caret() const {
    auto range = selectedRange(*element);
    if (!range) return std::nullopt;
    auto before = element->text(0, range->start);
    if (!before) return std::nullopt;
    return UTF16::length(*before);
}

FocusedElement::FocusedElement(Accessibility& accessibility, Workspace& workspace)
    : accessibility_(accessibility), workspace_(workspace) {}

bool FocusedElement::isTrusted() { return accessibility_.isEnabled(); }

void FocusedElement::requestTrust() { accessibility_.enable(); }

std::shared_ptr<AccessibleElement> FocusedElement::focused(const std::optional<RunningApplication>& frontmost) {
    return accessibility_.focusedElement(frontmost ? frontmost->pid : std::nullopt);
}

FocusedElement::Focus FocusedElement::look() {
    Focus focus{workspace_.frontmostApplication(), nullptr, {}};
    focus.element = focused(focus.frontmost);
    if (focus.element) focus.role = focus.element->role().value_or("");
    return focus;
}

std::optional<RunningApplication> FocusedElement::frontmost() { return workspace_.frontmostApplication(); }

bool FocusedElement::isSecureContext() { return isSecureContext(look()); }

bool FocusedElement::isSecureContext(const Focus& focus) {
    return workspace_.isScreenLocked() || workspace_.isKeyboardGrabbed() || focus.role == passwordRole;
}

std::optional<FocusedElement::Handle> FocusedElement::currentHandle() {
    auto element = focused(workspace_.frontmostApplication());
    if (!element) return std::nullopt;
    return Handle{element};
}

std::optional<std::string> FocusedElement::text(AccessibleElement& element) {
    if (auto count = element.characterCount()) {
        if (*count == 0) return std::string();
        // Positions are at least one UTF-16 unit each: this many hold the units wanted.
        if (auto text = element.text(0, std::min(*count, maximumTextUnits + splitHalf)))
            return UTF16::prefix(*text, maximumTextUnits);
    }
    std::vector<std::string> found;
    int visited = 0;
    collectStaticTexts(element, 0, visited, found);
    if (found.empty()) return std::nullopt;
    std::string joined = found.front();
    for (size_t index = 1; index < found.size(); ++index) joined += "\n" + found[index];
    return joined;
}

FocusedElement::FocusKind FocusedElement::focusKind() { return focusKind(look()); }

FocusedElement::FocusKind FocusedElement::focusKind(const Focus& focus) {
    if (!focus.element) return FocusKind::unknown("none");
    const std::string& role = focus.role;
    if (textRoles().contains(role)) return FocusKind::text();
    if (focus.element->isEditable()) return FocusKind::text();
    if (nonTextRoles().contains(role)) return FocusKind::notText(role);
    const auto& frontmost = focus.frontmost;
    if (frontmost && frontmost->identifier && fileManagers().contains(*frontmost->identifier))
        return FocusKind::notText(role);
    return FocusKind::unknown(role.empty() ? "?" : role);
}

std::optional<std::string> FocusedElement::selectedText(pid_t application) {
    auto element = accessibility_.focusedElement(application);
    if (!element) return std::nullopt;
    auto selection = element->selection();
    if (!selection || selection->length < 1) return std::nullopt;
    auto count = element->characterCount();
    if (!count || selection->start + selection->length > *count) return std::nullopt;
    auto text = element->text(selection->start, selection->start + selection->length);
    if (!text || text->empty()) return std::nullopt;
    return text;
}

DictationContext FocusedElement::context(std::int64_t budget) { return context(look(), budget); }

DictationContext FocusedElement::context(const Focus& focus, std::int64_t budget) {
    DictationContext context;
    if (const auto& frontmost = focus.frontmost) {
        context.appName = frontmost->name;
        context.bundleID = frontmost->identifier;
        context.windowTitle = frontmost->windowTitle;
    }
    const auto& element = focus.element;
    if (!element) return context;
    context.url = webAddress(element);

    auto selection = element->selection();
    if (selection && selection->length > 0) {
        auto selected = element->text(selection->start, selection->start + selection->length);
        if (selected && !selected->empty()) context.selectedText = selected;
    }

    // The budget is cut in UTF-16 units of what was read; `budget` positions hold at least `budget`
    // units.
    auto count = element->characterCount();
    auto range = count ? selectedRange(*element) : std::nullopt;
    std::optional<std::string> before;
    std::optional<std::string> after;
    if (range) {
        const std::int64_t caret = std::min(*count, range->start);
        const std::int64_t afterStart = std::min(*count, caret + range->length);
        before = element->text(std::max<std::int64_t>(0, caret - budget - splitHalf), caret);
        after = element->text(afterStart, std::min(*count, afterStart + budget + splitHalf));
    }
    if (before && after) {
        context.textBefore = UTF16::suffix(*before, budget);
        context.textAfter = UTF16::prefix(*after, budget);
    } else if (auto text = FocusedElement::text(*element); text && !text->empty()) {
        context.textBefore = std::string(UnicodeText::suffix(*text, static_cast<size_t>(std::max<std::int64_t>(0, budget))));
    }

    if (!context.url || context.url->empty())
        if (auto address = element->documentURL()) context.url = address;
    return context;
}

FocusedElement::Write FocusedElement::insertViaAX(const std::string& text) { return insertViaAX(look(), text); }

// Whether the field took the text is seen around the write: a field that took a text in place of
// nothing holds more than before, and one that took it in place of a selection holds more, less, or
// as much with another run where the selection was. Some applications answer the write first and apply
// it a moment later, so an unchanged field is read again for a while before the write counts as lost.
FocusedElement::Write FocusedElement::insertViaAX(const Focus& focus, const std::string& text) {
    const auto& element = focus.element;
    if (!element || !element->isEditable()) return Write::notTaken;
    auto range = selectedRange(*element);
    if (!range) return Write::notTaken;
    const std::int64_t run = std::max(range->length, element->offsetLength(text));
    const auto countBefore = element->characterCount();
    const auto replaced = range->length > 0 ? element->text(range->start, range->start + run) : std::nullopt;
    const WriteAnswer answer = element->replaceText(*range, text);
    if (answer == WriteAnswer::refused) return Write::notTaken;
    if (answer == WriteAnswer::unanswered && !element->awaitAnswer(lateAnswerBound)) return Write::unanswered;
    if (!countBefore || text.empty()) return Write::taken;
    const auto unchanged = [&] {
        const auto countAfter = element->characterCount();
        if (!countAfter || *countBefore != *countAfter) return false;
        if (range->length == 0) return true;
        const auto now = element->text(range->start, range->start + run);
        return replaced && now && *replaced == *now;
    };
    if (answer == WriteAnswer::unanswered) {
        // Requests of one connection are served in order: the application that answers again has
        // handled the insertion. The text is known to be absent from a field as it was, or one that
        // holds only what it held without its selection (the selection's removal was answered).
        const auto count = range->length > 0 ? element->characterCount() : std::nullopt;
        const bool selectionGone = count && *count == *countBefore - range->length;
        return selectionGone || unchanged() ? Write::notTaken : Write::taken;
    }
    const auto settled = std::chrono::steady_clock::now() + settleBound;
    while (unchanged()) {
        if (std::chrono::steady_clock::now() >= settled) return Write::notTaken;
        std::this_thread::sleep_for(settlePollInterval);
    }
    return Write::taken;
}

std::optional<std::string> FocusedElement::textBeforeCaret(AccessibleElement& element) {
    auto range = selectedRange(element);
    if (!range) return std::nullopt;
    if (range->start == 0) return std::string();
    // Two positions: one character, or the two halves of one beyond the first plane.
    auto before = element.text(std::max<std::int64_t>(0, range->start - 1 - splitHalf), range->start);
    if (!before) return std::nullopt;
    return std::string(UnicodeText::suffix(*before, 1));
}

} // namespace tarvish
