#include "Tarvish/Shell/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSaveFile>
#include <QThread>

#include <csignal>

#include <unistd.h>

namespace tarvish {

namespace {

constexpr char showMessage[] = "show\n";
constexpr int answerWaitMilliseconds = 2000;
// An instance that quits for its successor ends well within this; a hung one is not waited for longer.
constexpr int handOverWaitMilliseconds = 20'000;

QString defaultSocketPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) return QDir(runtime).filePath(QStringLiteral("corvane.socket"));
    return QDir::temp().filePath(QStringLiteral("corvane-%1.socket").arg(::getuid()));
}

// Whether the process runs; one that has ended but is not yet collected by its parent has not.
bool running(pid_t pid) {
    if (::kill(pid, 0) != 0) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd < 0 || nameEnd + 2 >= line.size() || line[nameEnd + 2] != 'Z';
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

QString SingleInstance::handOverPath() const { return socketPath_ + QStringLiteral(".handover"); }

// The note: the process id on its first line, the page to open on the second.
bool SingleInstance::handOver(const QString& page) {
    QSaveFile note(handOverPath());
    if (!note.open(QIODevice::WriteOnly)) return false;
    note.write(QByteArray::number(static_cast<qint64>(::getpid())) + "\n" + page.toUtf8());
    return note.commit();
}

void SingleInstance::cancelHandOver() { QFile::remove(handOverPath()); }

void SingleInstance::awaitHandOver() {
    QFile note(handOverPath());
    if (!note.open(QIODevice::ReadOnly)) return;
    bool isNumber = false;
    const QList<QByteArray> lines = note.readAll().split('\n');
    const auto predecessor = static_cast<pid_t>(lines[0].trimmed().toLongLong(&isNumber));
    if (lines.size() > 1) handedOverPage_ = QString::fromUtf8(lines[1].trimmed());
    note.close();
    if (isNumber && predecessor > 0 && predecessor != ::getpid()) {
        QDeadlineTimer deadline(handOverWaitMilliseconds);
        while (running(predecessor) && !deadline.hasExpired()) QThread::msleep(50);
    }
    QFile::remove(handOverPath());
}

bool SingleInstance::claim() {
    awaitHandOver();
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
