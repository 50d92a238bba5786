/*
 * Builds message boxes whose texts and button titles appear as plain characters. The constructor
 * sets the texts first and then switches the labels they created to plain text; buttons are added
 * afterwards by the caller or by the two ready-made boxes.
 */
#include "Tarvish/DesignSystem/MessageBox.h"

#include "Tarvish/DesignSystem/ApplicationIcon.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "TarvishCore/Support/Localization.h"

#include <QLabel>
#include <QPushButton>

namespace tarvish {

namespace {

QString localized(const char* text) { return QString::fromStdString(L10n::tr(text)); }

} // namespace

MessageBox::MessageBox(Icon icon, const Texts& texts, QWidget* parent)
    : QMessageBox(icon, localized("Corvane"), texts.text, NoButton, parent) {
    if (!texts.informative.isEmpty()) setInformativeText(texts.informative);
    if (!texts.detailed.isEmpty()) setDetailedText(texts.detailed);
    // After the texts: Qt gives a label made later the automatic format, which reads tags and links.
    setTextFormat(Qt::PlainText);
    // This reaches only labels that exist now, so texts belong in the constructor's argument
    // rather than in a later setter.
    for (QLabel* label : findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
}

QPushButton* MessageBox::addChoice(const QString& title, ButtonRole role) {
    return addButton(withLiteralAmpersands(title), role);
}

QPushButton* MessageBox::addOk() {
    QPushButton* ok = addChoice(localized("好"), AcceptRole);
    // The default button is the one Enter presses.
    setDefaultButton(ok);
    return ok;
}

QPushButton* MessageBox::addCancel() {
    QPushButton* cancel = addChoice(localized("取消"), RejectRole);
    // Escape and closing the window count as this button.
    setEscapeButton(cancel);
    return cancel;
}

std::unique_ptr<MessageBox> MessageBox::about(const QString& text, QWidget* parent) {
    auto box = std::make_unique<MessageBox>(NoIcon, Texts{text}, parent);
    box->setIconPixmap(applicationIcon().pixmap(64, 64));
    box->addOk();
    return box;
}

MessageBox& MessageBox::openHelp(const Texts& texts, QWidget* parent) {
    auto* box = new MessageBox(Information, texts, parent);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // open() returns at once, so the box lives on the heap and deletes itself on closing; the
    // returned reference is good only until then.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addOk();
    box->open();
    return *box;
}

} // namespace tarvish
