#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace tarvish {

// One application per user session: the first start listens on a socket in the user's runtime folder;
// a later start asks it to show its main window instead of starting again.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // `socketPath` empty: "corvane.socket" in $XDG_RUNTIME_DIR (the temporary folder, per user, without one).
    explicit SingleInstance(QString socketPath = {}, QObject* parent = nullptr);

    // True when this process is the first: it listens from now on. False when another instance runs and
    // has been asked to show itself; the caller then exits.
    bool claim();

    // Before this instance starts its successor: the successor's claim waits until this process has
    // ended instead of asking it to show itself, and then opens `page` of the main window (the one the
    // user was on; empty: none). False when the note cannot be left.
    bool handOver(const QString& page = {});
    // The successor could not be started after all.
    void cancelHandOver();

    // After claim(): the page a predecessor that handed over asked this start to open.
    const QString& handedOverPage() const { return handedOverPage_; }

signals:
    // A later start asked this one to show its main window.
    void showRequested();

private:
    bool askRunningInstance();
    // Waits for an instance that is handing over to this start; at most a bounded time.
    void awaitHandOver();
    QString handOverPath() const;

    QString socketPath_;
    QString handedOverPage_;
    QLocalServer* server_ = nullptr;
};

} // namespace tarvish
