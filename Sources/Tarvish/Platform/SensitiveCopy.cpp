#include "Tarvish/Platform/SensitiveCopy.h"

#include "TarvishCore/Platform/Linux/X11Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tarvish {

void copySensitiveText(const std::string& text) {
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    // The X11 platform offers every format of the data as a selection target of its own name.
    data->setData(QString::fromLatin1(X11Clipboard::sensitiveHintTarget), X11Clipboard::sensitiveHintValue);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setMimeData(data);
}

void withdrawSensitiveCopy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->ownsClipboard()) return;
    const QMimeData* data = clipboard->mimeData();
    if (data && data->data(QString::fromLatin1(X11Clipboard::sensitiveHintTarget)) == X11Clipboard::sensitiveHintValue)
        clipboard->clear();
}

} // namespace tarvish
