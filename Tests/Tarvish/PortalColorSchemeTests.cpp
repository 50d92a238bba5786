// The desktop's light or dark preference from a desktop portal on a private session bus: a small
// service in this process speaks the portal's settings interface on a connection of its own.
#include "Tarvish/Platform/PortalColorScheme.h"

#include "TestApplication.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPalette>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tarvish {
namespace {

using testing::spinEventLoopUntil;

const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The portal's settings interface with one stored colour scheme. Read answers as the portal does, the
// value wrapped in a second variant, unless told to wrap it once.
class SettingsPortal final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Empty means the setting does not exist, and Read then answers with an error instead of a
    // value.
    std::optional<uint> colorScheme;
    bool wrappedTwice = true;

    // Qt hands back the existing connection when a name is used again, so portals built one after
    // another as "portal" share one connection. What one of them registered has to be given up
    // before the next serves.
    explicit SettingsPortal(const QString& connectionName)
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {}
    ~SettingsPortal() override { leave(); }

    // The object is registered before the name is claimed, so a client that sees the name can
    // already call Read. If the path is taken, the name is not claimed at all.
    bool serve() {
        return bus_.registerObject(portalPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
               bus_.registerService(portalName);
    }
    void leave() {
        bus_.unregisterService(portalName);
        bus_.unregisterObject(portalPath);
    }
    // The message is built by hand and sent on this object's connection, so it carries that
    // connection as its sender. It needs no serve() first, which lets a client that does not own
    // the portal's name send it too.
    void announce(const QString& group, const QString& key, uint value) {
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        bus_.send(signal);
    }

public slots:
    QDBusVariant Read(const QString& group, const QString& key) {
        // Counted before the key is checked, so a refused read also ends the wait in schemeRead.
        ++reads;
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme") || !colorScheme) {
            // The error is the whole reply: after sendErrorReply Qt sends no second one for the
            // value returned below.
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting"));
            return {};
        }
        const QDBusVariant value(*colorScheme);
        // A stored 1 goes out as a variant holding a variant holding 1, or as a variant holding 1
        // directly.
        return wrappedTwice ? QDBusVariant(QVariant::fromValue(value)) : value;
    }

public:
    int reads = 0;

private:
    QDBusConnection bus_;
};

class PortalColorSchemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::testApplication();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run inside with-keyring.sh";
    }

    // A portal on the bus whose colour scheme is "no preference", and a reader that has read it.
    void startWithLightPortal() {
        served = std::make_unique<SettingsPortal>(QStringLiteral("portal"));
        served->colorScheme = 0;
        ASSERT_TRUE(served->serve());
        reader = std::make_unique<PortalColorScheme>(QDBusConnection::sessionBus());
        ASSERT_EQ(schemeRead(*reader, served.get()), ColorScheme::light);
    }

    std::unique_ptr<SettingsPortal> served;
    // Declared after the portal, so the reader is destroyed first.
    std::unique_ptr<PortalColorScheme> reader;

    // The scheme once the first read was answered.
    ColorScheme schemeRead(PortalColorScheme& scheme, const SettingsPortal* portal) {
        if (portal) {
            // A count above zero shows only that the call arrived at the portal, not that the
            // reader has its answer.
            EXPECT_TRUE(spinEventLoopUntil([&] { return portal->reads > 0; }, 5000));
        }
        spinEventLoopUntil([] { return false; }, 200); // the answer on its way back
        return scheme.scheme();
    }
};

TEST_F(PortalColorSchemeTest, TheFirstReadGivesTheDesktopsPreference) {
    struct Case {
        std::optional<uint> stored;
        bool wrappedTwice;
        ColorScheme expected;
    };
    // Only a stored 1 means dark, in either wrapping. 0, 2, the unknown 7 and a missing setting
    // all give light.
    const Case cases[] = {
        {1u, true, ColorScheme::dark},    {1u, false, ColorScheme::dark},  {0u, true, ColorScheme::light},
        {2u, true, ColorScheme::light},   {7u, true, ColorScheme::light},  {std::nullopt, true, ColorScheme::light},
    };
    for (const Case& c : cases) {
        // Built anew for each case: the count of reads starts at zero, and the destructor of the
        // previous one has freed the name.
        SettingsPortal portal(QStringLiteral("portal"));
        portal.colorScheme = c.stored;
        portal.wrappedTwice = c.wrappedTwice;
        ASSERT_TRUE(portal.serve());
        PortalColorScheme scheme(QDBusConnection::sessionBus());
        EXPECT_EQ(schemeRead(scheme, &portal), c.expected) << (c.stored ? int(*c.stored) : -1) << " " << c.wrappedTwice;
    }
}

TEST_F(PortalColorSchemeTest, WithoutAPortalTheDesktopIsLight) {
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(portalName));
    PortalColorScheme scheme(QDBusConnection::sessionBus());
    EXPECT_EQ(schemeRead(scheme, nullptr), ColorScheme::light);
    // A connection name that was never opened gives a disconnected connection, so light has to be
    // the answer without any reply and without spinning the loop.
    PortalColorScheme disconnected(QDBusConnection(QStringLiteral("never connected")));
    EXPECT_EQ(disconnected.scheme(), ColorScheme::light);
}

TEST_F(PortalColorSchemeTest, ThePortalsChangesAreFollowedAndOtherSettingsIgnored) {
    startWithLightPortal();
    QSignalSpy changes(reader.get(), &PortalColorScheme::changed);

    served->announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("contrast"), 1);
    served->announce(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 1);
    // The bus keeps the order of one sender's messages, so when this one is heard the two before
    // it, with a wrong key and a wrong group, have been delivered as well. A count of one then
    // shows they were ignored.
    served->announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
    ASSERT_TRUE(changes.wait(5000));
    EXPECT_EQ(reader->scheme(), ColorScheme::dark);
    EXPECT_EQ(changes.count(), 1) << "the other settings changed nothing";

    served->announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
    ASSERT_TRUE(changes.wait(5000));
    EXPECT_EQ(reader->scheme(), ColorScheme::light);
}

TEST_F(PortalColorSchemeTest, OnlyThePortalsOwnSignalIsHeard) {
    startWithLightPortal();
    // Another client of the bus sends the same signal from the same path.
    SettingsPortal impostor(QStringLiteral("impostor"));
    // The impostor never calls serve(), so its signal matches the portal's in everything but the
    // sender.
    impostor.announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
    // Nothing is expected to arrive, so the whole half second is waited out.
    spinEventLoopUntil([] { return false; }, 500);
    EXPECT_EQ(reader->scheme(), ColorScheme::light);
}

TEST_F(PortalColorSchemeTest, TheAppearanceFollowingTheSystemTakesThePortalsScheme) {
    SettingsPortal portal(QStringLiteral("portal"));
    portal.colorScheme = 1;
    ASSERT_TRUE(portal.serve());
    Appearance& appearance = Appearance::shared();
    appearance.setMode(AppearanceMode::system);
    appearance.followDesktop(new PortalColorScheme(QDBusConnection::sessionBus()));
    EXPECT_TRUE(spinEventLoopUntil([&] { return appearance.scheme() == ColorScheme::dark; }, 5000));
    EXPECT_EQ(colorScheme(QApplication::palette()), ColorScheme::dark) << "the controls are dark too";
    appearance.setMode(AppearanceMode::light);
    EXPECT_EQ(appearance.scheme(), ColorScheme::light);
    // Dark is back without spinning the loop, so the portal's answer was kept while the light mode
    // overrode it.
    appearance.setMode(AppearanceMode::system);
    EXPECT_EQ(appearance.scheme(), ColorScheme::dark);
    // The appearance is shared by the whole process, so the test takes its reader away again.
    appearance.followDesktop(nullptr);
    EXPECT_EQ(appearance.scheme(), ColorScheme::light);
}

} // namespace
} // namespace tarvish

#include "PortalColorSchemeTests.moc"
