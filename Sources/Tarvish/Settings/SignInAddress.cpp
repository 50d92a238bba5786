/*
 * Lays out a message above a read-only address field with a copy button, and keeps them in step
 * with the sign-in. The constructor leaves the widget hidden; from then on setPhase() fills and
 * shows it, asking applies() whether the phase calls for it. The button copies whatever the field
 * holds at the click and confirms in its own caption, which stays until a different address
 * arrives.
 */
#include "Tarvish/Settings/SignInAddress.h"

#include "Tarvish/DesignSystem/ButtonStyles.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/SettingsForm.h"
#include "TarvishCore/Support/Localization.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tarvish {

SignInAddress::SignInAddress(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    message_ = makeNote({}, DS::warn(), this);
    message_->setWordWrap(true);
    column->addWidget(message_);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    // A field rather than a label: the address is one long word that a label cannot wrap.
    address_ = new QLineEdit(this);
    address_->setReadOnly(true);
    address_->setFont(systemFont(12));
    line->addWidget(address_, 1);
    copy_ = new QPushButton(QString::fromStdString(L10n::tr("复制地址")), this);
    GhostButtonStyle::apply(*copy_);
    connect(copy_, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(address_->text());
        copy_->setText(QString::fromStdString(L10n::tr("已复制")));
    });
    line->addWidget(copy_);
    column->addLayout(line);
    setVisible(false);
}

bool SignInAddress::applies(const OpenRouterLogin::Phase& phase) {
    return phase.kind == OpenRouterLogin::Phase::Kind::waiting && !phase.address.empty();
}

void SignInAddress::setPhase(const OpenRouterLogin::Phase& phase) {
    const bool shown = applies(phase);
    const QString address = QString::fromStdString(phase.address);
    // Writing only a changed address leaves the user's selection and the copied caption alone when
    // the same one comes again. The cursor goes to the start so that a long address shows its
    // beginning.
    if (address != address_->text()) {
        address_->setText(address);
        address_->setCursorPosition(0);
        copy_->setText(QString::fromStdString(L10n::tr("复制地址")));
    }
    message_->setText(QString::fromStdString(shown ? phase.message : std::string()));
    setVisible(shown);
}

} // namespace tarvish
