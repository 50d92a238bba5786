/*
 * Follows the desktop's light or dark preference through the settings portal. The constructor
 * subscribes to changes before it asks for the current value, so no change falls between the two;
 * both answers pass through fromSetting() and set(), which signals only a real difference.
 */
#include "Tarvish/Platform/PortalColorScheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace tarvish {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings = QStringLiteral("org.freedesktop.portal.Settings");
const QString group = QStringLiteral("org.freedesktop.appearance");
const QString key = QStringLiteral("color-scheme");
constexpr uint prefersDark = 1;

} // namespace

PortalColorScheme::PortalColorScheme(QDBusConnection bus, QObject* parent) : DesktopColorScheme(parent) {
    if (!bus.isConnected()) return;
    // Only the portal's own connection is heard: the bus matches the sender to the name's owner.
    bus.connect(service, path, settings, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    // Asked without waiting: a portal that is slow to start never holds up the application.
    QDBusMessage read = QDBusMessage::createMethodCall(service, path, settings, QStringLiteral("Read"));
    read << group << key;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // A change heard before this reply is the newer word, so the reply must not overwrite it;
        // after an error the scheme stays as it was.
        if (!heardChange_ && !reply.isError()) set(fromSetting(reply.value().variant()));
    });
}

ColorScheme PortalColorScheme::fromSetting(const QVariant& value) {
    QVariant inner = value;
    // The reply to Read can arrive wrapped once more than the signal's value, so every layer is
    // peeled: a wrapped unsigned 1 gives dark, while 0, 2 or another type gives light.
    while (inner.userType() == qMetaTypeId<QDBusVariant>())
        inner = inner.value<QDBusVariant>().variant();
    return inner.userType() == QMetaType::UInt && inner.toUInt() == prefersDark ? ColorScheme::dark : ColorScheme::light;
}

void PortalColorScheme::settingChanged(const QString& changedGroup, const QString& changedKey, const QDBusVariant& value) {
    // Other settings leave here, before heardChange_ is set, or they would suppress the first
    // reading.
    if (changedGroup != group || changedKey != key) return;
    heardChange_ = true;
    set(fromSetting(value.variant()));
}

void PortalColorScheme::set(ColorScheme scheme) {
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit changed();
}

} // namespace tarvish
