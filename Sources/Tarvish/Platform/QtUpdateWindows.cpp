#include "Tarvish/Platform/QtUpdateWindows.h"

#include "TarvishCore/Support/Localization.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace tarvish {

namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// A window of its own that deletes itself once answered, so the event loop keeps running meanwhile.
QMessageBox* message(QMessageBox::Icon icon, const std::string& body) {
    auto* box = new QMessageBox(icon, QStringLiteral("Corvane"), QString(), QMessageBox::NoButton);
    box->setTextFormat(Qt::PlainText); // a failure may carry a server's page
    box->setText(text(body));
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

} // namespace

bool QtUpdateWindows::applicationHasFocus() { return QApplication::activeWindow() != nullptr; }

void QtUpdateWindows::showUpdate(const SoftwareUpdate::Item& item, std::function<void(Choice)> reply) {
    auto* box = message(QMessageBox::Information,
                        L10n::tr("Corvane %@ 可以更新了。下载后在退出Corvane时安装。", item.displayVersion));
    auto* install = box->addButton(text(L10n::tr("下载并安装")), QMessageBox::AcceptRole);
    box->addButton(text(L10n::tr("以后再说")), QMessageBox::RejectRole);
    QObject::connect(box, &QMessageBox::finished, box, [box, install, reply] {
        reply(box->clickedButton() == install ? Choice::install : Choice::later);
    });
    box->show();
    box->raise();
    box->activateWindow();
}

void QtUpdateWindows::showNoUpdate() { message(QMessageBox::Information, L10n::tr("Corvane已是最新版本。"))->show(); }

void QtUpdateWindows::showError(const std::string& description) {
    message(QMessageBox::Warning, L10n::tr("更新失败：%@", description))->show();
}

} // namespace tarvish
