/*
 * Turns logind's sleep signal into wake callbacks: start() keeps the callback and subscribes on
 * the system bus, after which each signal with false, and none with true, runs it.
 */
#include "Tarvish/Platform/DesktopEvents.h"

#include <QDBusConnection>
#include <QObject>

namespace tarvish {

namespace {

// PrepareForSleep(true) comes before the machine sleeps, PrepareForSleep(false) after it woke.
class LogindWakeEvents final : public QObject, public WakeEvents {
    Q_OBJECT
public:
    void start(std::function<void()> onWake) override {
        onWake_ = std::move(onWake);
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) return;
        // The slot is looked up by its signature text at run time, so renaming it or changing its
        // argument still compiles but ends the wakes.
        bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                    "PrepareForSleep", this, SLOT(prepareForSleep(bool)));
    }

private slots:
    void prepareForSleep(bool sleeping) {
        if (!sleeping && onWake_) onWake_();
    }

private:
    std::function<void()> onWake_;
};

} // namespace

std::unique_ptr<WakeEvents> logindWakeEvents() { return std::make_unique<LogindWakeEvents>(); }

} // namespace tarvish

#include "LogindWakeEvents.moc"
