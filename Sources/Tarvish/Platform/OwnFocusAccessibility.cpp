#include "Tarvish/Platform/OwnFocusAccessibility.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleInterface>
#include <QAccessibleTextInterface>
#include <QGuiApplication>

#include <map>
#include <unistd.h>

namespace tarvish {

namespace {

// The service's names of the roles whose kind matters for a dictation; the rest read as "filler",
// which takes no known kind.
std::string roleName(const QAccessibleInterface& element) {
    static const std::map<QAccessible::Role, std::string> names = {
        {QAccessible::EditableText, "text"},     {QAccessible::Terminal, "terminal"},
        {QAccessible::Document, "document text"}, {QAccessible::StaticText, "label"},
        {QAccessible::Button, "push button"},     {QAccessible::CheckBox, "check box"},
        {QAccessible::RadioButton, "radio button"}, {QAccessible::ComboBox, "combo box"},
        {QAccessible::List, "list"},               {QAccessible::ListItem, "list item"},
        {QAccessible::Tree, "tree"},               {QAccessible::TreeItem, "tree item"},
        {QAccessible::Table, "table"},             {QAccessible::Cell, "table cell"},
        {QAccessible::Slider, "slider"},           {QAccessible::SpinBox, "spin button"},
        {QAccessible::Link, "link"},               {QAccessible::PageTab, "page tab"},
        {QAccessible::PageTabList, "page tab list"}, {QAccessible::MenuItem, "menu item"},
        {QAccessible::ToolBar, "tool bar"},        {QAccessible::PopupMenu, "popup menu"},
    };
    if (element.state().passwordEdit) return "password text";
    const auto found = names.find(element.role());
    return found == names.end() ? "filler" : found->second;
}

// One element of this process, looked up again on every call: it may be gone by then.
class OwnElement final : public AccessibleElement {
public:
    explicit OwnElement(QAccessible::Id id) : id_(id) {}

    std::optional<std::string> role() override {
        auto* element = find();
        if (!element) return std::nullopt;
        return roleName(*element);
    }
    std::optional<std::string> name() override {
        auto* element = find();
        if (!element) return std::nullopt;
        return element->text(QAccessible::Name).toStdString();
    }
    // Qt's own offsets: UTF-16 code units.
    std::int64_t offsetLength(std::string_view text) override {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size();
    }
    std::optional<std::int64_t> characterCount() override {
        auto* text = textOf();
        if (!text) return std::nullopt;
        return text->characterCount();
    }
    std::optional<std::string> text(std::int64_t start, std::int64_t end) override {
        auto* text = textOf();
        if (!text || start > end) return std::nullopt;
        return text->text(static_cast<int>(start), static_cast<int>(end)).toStdString();
    }
    std::optional<std::int64_t> caretOffset() override {
        auto* text = textOf();
        if (!text) return std::nullopt;
        return text->cursorPosition();
    }
    std::optional<CharacterRange> selection() override {
        auto* text = textOf();
        if (!text || text->selectionCount() < 1) return std::nullopt;
        int start = 0, end = 0;
        text->selection(0, &start, &end);
        if (end <= start) return std::nullopt;
        return CharacterRange{start, end - start};
    }
    bool isEditable() override {
        auto* element = find();
        return element && element->editableTextInterface() && !element->state().readOnly;
    }
    bool replaceText(CharacterRange range, const std::string& replacement) override {
        auto* element = find();
        if (!element || !element->editableTextInterface() || !element->textInterface()) return false;
        const int start = static_cast<int>(range.start);
        const int end = static_cast<int>(range.start + range.length);
        const QString text = QString::fromStdString(replacement);
        element->editableTextInterface()->replaceText(start, end, text);
        element->textInterface()->setCursorPosition(start + static_cast<int>(text.size()));
        return true;
    }
    int childCount() override {
        auto* element = find();
        return element ? element->childCount() : 0;
    }
    std::shared_ptr<AccessibleElement> child(int index) override {
        auto* element = find();
        return element ? wrap(element->child(index)) : nullptr;
    }
    std::shared_ptr<AccessibleElement> parent() override {
        auto* element = find();
        return element ? wrap(element->parent()) : nullptr;
    }
    std::optional<std::string> documentURL() override { return std::nullopt; }

    static std::shared_ptr<AccessibleElement> wrap(QAccessibleInterface* element) {
        if (!element || !element->isValid()) return nullptr;
        return std::make_shared<OwnElement>(QAccessible::uniqueId(element));
    }

private:
    QAccessibleInterface* find() const {
        auto* element = QAccessible::accessibleInterface(id_);
        return element && element->isValid() ? element : nullptr;
    }
    QAccessibleTextInterface* textOf() const {
        auto* element = find();
        return element ? element->textInterface() : nullptr;
    }
    QAccessible::Id id_;
};

} // namespace

OwnFocusAccessibility::OwnFocusAccessibility(std::unique_ptr<Accessibility> service) : service_(std::move(service)) {}

bool OwnFocusAccessibility::isEnabled() { return service_->isEnabled(); }

void OwnFocusAccessibility::enable() { service_->enable(); }

std::shared_ptr<AccessibleElement> OwnFocusAccessibility::focusedElement(std::optional<pid_t> application) {
    if (application != ::getpid()) return service_->focusedElement(application);
    QObject* focus = QGuiApplication::focusObject();
    return focus ? OwnElement::wrap(QAccessible::queryAccessibleInterface(focus)) : nullptr;
}

} // namespace tarvish
