#include "Tarvish/Platform/OwnFocusAccessibility.h"

#include "TarvishCore/Support/StartGate.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleInterface>
#include <QAccessibleTextInterface>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <functional>
#include <future>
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

// Qt's accessibility objects live on the GUI thread: a question from another thread is answered there.
// One the GUI thread has not begun within this bound (it never waits for the asker, but it may be busy
// drawing) is abandoned and never runs; one it has begun is waited for, so that a write reported as
// refused never lands afterwards.
constexpr auto guiAnswerBound = std::chrono::milliseconds(500);

template <typename Result>
Result onGuiThread(std::function<Result()> read, Result fallback) {
    auto* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread()) return read();
    auto gate = std::make_shared<StartGate>();
    auto answer = std::make_shared<std::promise<Result>>();
    auto answered = answer->get_future();
    QMetaObject::invokeMethod(
        application,
        [gate, answer, read = std::move(read)] {
            if (gate->start()) answer->set_value(read());
        },
        Qt::QueuedConnection);
    if (answered.wait_for(guiAnswerBound) != std::future_status::ready && gate->abandon()) return fallback;
    return answered.get();
}

// One element of this process, looked up again on every call: it may be gone by then.
class OwnElement final : public AccessibleElement {
public:
    explicit OwnElement(QAccessible::Id id) : id_(id) {}

    std::optional<std::string> role() override {
        return ask<std::optional<std::string>>(std::nullopt, [](QAccessibleInterface& element) { return roleName(element); });
    }
    std::optional<std::string> name() override {
        return ask<std::optional<std::string>>(std::nullopt, [](QAccessibleInterface& element) {
            return element.text(QAccessible::Name).toStdString();
        });
    }
    // Qt's own offsets: UTF-16 code units.
    std::int64_t offsetLength(std::string_view text) override {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size();
    }
    std::optional<std::int64_t> characterCount() override {
        return askText<std::optional<std::int64_t>>(std::nullopt, [](QAccessibleTextInterface& text) {
            return std::int64_t{text.characterCount()};
        });
    }
    std::optional<std::string> text(std::int64_t start, std::int64_t end) override {
        if (start > end) return std::nullopt;
        return askText<std::optional<std::string>>(std::nullopt, [start, end](QAccessibleTextInterface& text) {
            return text.text(static_cast<int>(start), static_cast<int>(end)).toStdString();
        });
    }
    std::optional<std::int64_t> caretOffset() override {
        return askText<std::optional<std::int64_t>>(std::nullopt, [](QAccessibleTextInterface& text) {
            return std::int64_t{text.cursorPosition()};
        });
    }
    std::optional<CharacterRange> selection() override {
        return askText<std::optional<CharacterRange>>(std::nullopt, [](QAccessibleTextInterface& text) -> std::optional<CharacterRange> {
            if (text.selectionCount() < 1) return std::nullopt;
            int start = 0, end = 0;
            text.selection(0, &start, &end);
            if (end <= start) return std::nullopt;
            return CharacterRange{start, end - start};
        });
    }
    bool isEditable() override {
        return ask<bool>(false, [](QAccessibleInterface& element) {
            return element.editableTextInterface() && !element.state().readOnly;
        });
    }
    // A write the GUI thread has begun is waited for: it is never left unanswered.
    WriteAnswer replaceText(CharacterRange range, const std::string& replacement) override {
        return ask<WriteAnswer>(WriteAnswer::refused, [range, replacement](QAccessibleInterface& element) {
            if (!element.editableTextInterface() || !element.textInterface()) return WriteAnswer::refused;
            const int start = static_cast<int>(range.start);
            const int end = static_cast<int>(range.start + range.length);
            const QString text = QString::fromStdString(replacement);
            element.editableTextInterface()->replaceText(start, end, text);
            element.textInterface()->setCursorPosition(start + static_cast<int>(text.size()));
            return WriteAnswer::written;
        });
    }
    bool awaitAnswer(std::chrono::milliseconds) override { return true; }
    int childCount() override {
        return ask<int>(0, [](QAccessibleInterface& element) { return element.childCount(); });
    }
    std::shared_ptr<AccessibleElement> child(int index) override {
        return ask<std::shared_ptr<AccessibleElement>>(nullptr, [index](QAccessibleInterface& element) {
            return wrap(element.child(index));
        });
    }
    std::shared_ptr<AccessibleElement> parent() override {
        return ask<std::shared_ptr<AccessibleElement>>(nullptr, [](QAccessibleInterface& element) {
            return wrap(element.parent());
        });
    }
    std::optional<std::string> documentURL() override { return std::nullopt; }

    // On the GUI thread.
    static std::shared_ptr<AccessibleElement> wrap(QAccessibleInterface* element) {
        if (!element || !element->isValid()) return nullptr;
        return std::make_shared<OwnElement>(QAccessible::uniqueId(element));
    }

private:
    // `read` runs on the GUI thread with the element, if it still exists; it holds nothing of this
    // object, which may be gone by the time a late answer runs.
    template <typename Result, typename Read>
    Result ask(Result fallback, Read read) const {
        return onGuiThread<Result>(
            [id = id_, fallback, read]() -> Result {
                auto* element = QAccessible::accessibleInterface(id);
                return element && element->isValid() ? Result(read(*element)) : fallback;
            },
            fallback);
    }
    template <typename Result, typename Read>
    Result askText(Result fallback, Read read) const {
        return ask<Result>(fallback, [fallback, read](QAccessibleInterface& element) -> Result {
            auto* text = element.textInterface();
            return text ? Result(read(*text)) : fallback;
        });
    }

    QAccessible::Id id_;
};

} // namespace

OwnFocusAccessibility::OwnFocusAccessibility(std::unique_ptr<Accessibility> service) : service_(std::move(service)) {}

bool OwnFocusAccessibility::isEnabled() { return service_->isEnabled(); }

void OwnFocusAccessibility::enable() { service_->enable(); }

std::shared_ptr<AccessibleElement> OwnFocusAccessibility::focusedElement(std::optional<pid_t> application) {
    if (application != ::getpid()) return service_->focusedElement(application);
    return onGuiThread<std::shared_ptr<AccessibleElement>>(
        [] {
            QObject* focus = QGuiApplication::focusObject();
            return focus ? OwnElement::wrap(QAccessible::queryAccessibleInterface(focus)) : nullptr;
        },
        nullptr);
}

} // namespace tarvish
