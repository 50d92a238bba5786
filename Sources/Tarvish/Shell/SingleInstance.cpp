#include "Tarvish/Shell/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace tarvish {

namespace {

constexpr char showMessage[] = "show\n";
constexpr int answerWaitMilliseconds = 2000;

QString defaultSocketPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) return QDir(runtime).filePath(QStringLiteral("corvane.socket"));
    return QDir::temp().filePath(QStringLiteral("corvane-%1.socket").arg(::getuid()));
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath)) {}

bool SingleInstance::askRunningInstance() {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(answerWaitMilliseconds)) return false;
    socket.write(showMessage);
    socket.waitForBytesWritten(answerWaitMilliseconds);
    // The first instance closes the connection once it has the request.
    socket.waitForDisconnected(answerWaitMilliseconds);
    return true;
}

bool SingleInstance::claim() {
    if (askRunningInstance()) return false;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        // Either a crashed instance left its socket behind, or another start won the race just now.
        if (askRunningInstance()) return false;
        QLocalServer::removeServer(socketPath_);
        if (!server_->listen(socketPath_)) return true; // run without the guard rather than not at all
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* connection = server_->nextPendingConnection()) {
            connect(connection, &QLocalSocket::readyRead, this, [this, connection] {
                if (!connection->canReadLine()) return;
                const bool show = connection->readLine() == showMessage;
                connection->disconnectFromServer();
                if (show) emit showRequested();
            });
            connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        }
    });
    return true;
}

} // namespace tarvish
