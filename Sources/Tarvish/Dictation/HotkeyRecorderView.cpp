/*
 * Draws the recorder as a row of widgets and feeds it Qt key events while recording. The view
 * holds no recording state: refresh rebuilds the row from the recorder after each change. start
 * and stop pair the keyboard grab with the recording, and key releases the grab itself when the
 * recorder has ended on its own.
 */
#include "Tarvish/Dictation/HotkeyRecorderView.h"

#include "Tarvish/DesignSystem/ButtonStyles.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/Platform/DisplayServer.h"
#include "TarvishCore/Support/Localization.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

namespace tarvish {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

std::uint64_t flagsOf(Qt::KeyboardModifiers modifiers) {
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= Hotkey::shift;
    if (modifiers & Qt::ControlModifier) flags |= Hotkey::control;
    if (modifiers & Qt::AltModifier) flags |= Hotkey::option;
    if (modifiers & Qt::MetaModifier) flags |= Hotkey::command;
    return flags;
}

} // namespace

HotkeyRecorderView::HotkeyRecorderView(HotkeyRecorder& recorder, QWidget* parent)
    : QWidget(parent), recorder_(recorder), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(10);
    setFocusPolicy(Qt::StrongFocus);
    refresh();
}

HotkeyRecorderView::~HotkeyRecorderView() { stop(); }

void HotkeyRecorderView::refresh() {
    while (auto* item = row_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (recorder_.recording())
        row_->addWidget(new SpecLabel(qt(L10n::tr("请按下新的快捷键…")), DS::ink2()));
    else
        row_->addWidget(new Keycap(qt(recorder_.currentLabel())));
    // The stretch keeps the label at the left and pushes the hint and the buttons to the right.
    row_->addStretch(1);
    if (const auto& hint = recorder_.hint()) row_->addWidget(new SpecLabel(qt(*hint), DS::warn()));
    auto button = [this](const std::string& text, auto action) {
        auto* pushButton = new QPushButton(qt(text));
        GhostButtonStyle::apply(*pushButton);
        connect(pushButton, &QPushButton::clicked, this, action);
        row_->addWidget(pushButton);
    };
    if (recorder_.recording()) {
        button(L10n::tr("取消"), [this] { stop(); });
        return;
    }
    if (recorder_.offersRestore())
        button(L10n::tr("恢复默认"), [this] {
            recorder_.restoreDefault();
            refresh();
        });
    button(L10n::tr("录制快捷键"), [this] { start(); });
}

void HotkeyRecorderView::start() {
    recorder_.start();
    // The grab brings key events here even when a button in the row has the focus.
    grabKeyboard();
    refresh();
}

void HotkeyRecorderView::stop() {
    // Hiding, destruction and the cancel button all come through here, so a call without a
    // recording must do nothing.
    if (!recorder_.recording()) return;
    releaseKeyboard();
    recorder_.stop();
    refresh();
}

void HotkeyRecorderView::hideEvent(QHideEvent* event) {
    stop();
    QWidget::hideEvent(event);
}

void HotkeyRecorderView::keyPressEvent(QKeyEvent* event) { key(event, true); }
void HotkeyRecorderView::keyReleaseEvent(QKeyEvent* event) { key(event, false); }

void HotkeyRecorderView::key(QKeyEvent* event, bool pressed) {
    if (!recorder_.recording()) return pressed ? QWidget::keyPressEvent(event) : QWidget::keyReleaseEvent(event);
    event->accept();
    const auto code = DisplayServer::virtualKeyForScanCode(event->nativeScanCode());
    // Keys without a virtual code cannot be recorded. Repeats are dropped because a held modifier
    // would look like a second one to flagsChanged.
    if (!code || event->isAutoRepeat()) return;
    if (const std::uint64_t own = HotkeyRecorder::flagOf(*code)) {
        // The recorder expects the flags held after the event, while Qt's modifiers may not yet
        // reflect the key itself. Its own flag is therefore added on a press and removed on a
        // release: letting go of Alt alone gives 0 even if Alt is still reported. This is also the
        // only way fn gets in, as flagsOf has no entry for it.
        const std::uint64_t flags = pressed ? flagsOf(event->modifiers()) | own : flagsOf(event->modifiers()) & ~own;
        recorder_.flagsChanged(*code, flags);
    } else if (pressed) {
        recorder_.keyDown(*code, flagsOf(event->modifiers()));
    }
    // A stored key or a plain Escape ends the recording inside the recorder, without passing
    // through this view's stop, so the grab has to be given back here.
    if (!recorder_.recording()) releaseKeyboard();
    refresh();
}

} // namespace tarvish
