#include "Tarvish/Platform/QtUpdateWindows.h"

#include "Tarvish/DesignSystem/MessageBox.h"
#include "TarvishCore/Support/Localization.h"

#include <QApplication>
#include <QPushButton>

namespace tarvish {

namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// A window of its own that deletes itself once answered, so the event loop keeps running meanwhile.
MessageBox* message(QMessageBox::Icon icon, const std::string& body) {
    auto* box = new MessageBox(icon, {text(body)}); // a failure may carry a server's page
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

void inform(QMessageBox::Icon icon, const std::string& body) {
    MessageBox* box = message(icon, body);
    box->addOk();
    box->show();
}

} // namespace

bool QtUpdateWindows::applicationHasFocus() { return QApplication::activeWindow() != nullptr; }

void QtUpdateWindows::showUpdate(const SoftwareUpdate::Item& item, std::function<void(Choice)> reply) {
    auto* box = message(QMessageBox::Information,
                        L10n::tr("Corvane %@ 可以更新了。下载后在退出Corvane时安装。", item.displayVersion));
    auto* install = box->addChoice(text(L10n::tr("下载并安装")), QMessageBox::AcceptRole);
    box->addChoice(text(L10n::tr("以后再说")), QMessageBox::RejectRole);
    QObject::connect(box, &QMessageBox::finished, box, [box, install, reply] {
        reply(box->clickedButton() == install ? Choice::install : Choice::later);
    });
    box->show();
    box->raise();
    box->activateWindow();
}

void QtUpdateWindows::showNoUpdate() { inform(QMessageBox::Information, L10n::tr("Corvane已是最新版本。")); }

void QtUpdateWindows::showError(const std::string& description) {
    inform(QMessageBox::Warning, L10n::tr("更新失败：%@", description));
}

} // namespace tarvish
