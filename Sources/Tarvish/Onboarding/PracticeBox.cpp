/*
 * Passes each change of the editor's text to the `edited` callback as a std::string, and takes
 * text from outside through show, which leaves an editor with equal text alone.
 */
#include "Tarvish/Onboarding/PracticeBox.h"

#include "Tarvish/DesignSystem/Fonts.h"

#include <QVBoxLayout>

namespace tarvish {

PracticeBox::PracticeBox(int height, std::function<void(std::string)> edited, QWidget* parent)
    : GlassPanel(14, false, parent), editor_(new QPlainTextEdit(this)) {
    setFixedHeight(height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(editor_);
    editor_->setFont(systemFont(14));
    editor_->setFrameShape(QFrame::NoFrame);
    // The panel is the box's background.
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    connect(editor_, &QPlainTextEdit::textChanged, this, [this, edited = std::move(edited)] {
        // Calling an empty std::function would throw std::bad_function_call.
        if (edited) edited(editor_->toPlainText().toStdString());
    });
}

void PracticeBox::show(const std::string& text) {
    const QString wanted = QString::fromStdString(text);
    // setPlainText clears the undo history and fires textChanged, so a real change reaches
    // `edited` too.
    if (editor_->toPlainText() != wanted) editor_->setPlainText(wanted);
}

} // namespace tarvish
