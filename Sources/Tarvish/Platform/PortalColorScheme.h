#pragma once

#include "Tarvish/DesignSystem/Appearance.h"

#include <QDBusConnection>

class QDBusVariant;
class QVariant;

namespace tarvish {

// The desktop's light or dark preference from the desktop portal's appearance setting, read once and
// then followed through the portal's change signal. Light while no portal answers, and for "no
// preference".
class PortalColorScheme final : public DesktopColorScheme {
    Q_OBJECT
public:
    explicit PortalColorScheme(QDBusConnection bus, QObject* parent = nullptr);

    ColorScheme scheme() const override { return scheme_; }

    // The scheme a value of the setting stands for: 1 prefers dark; 0 (no preference), 2 (prefers light)
    // and anything unknown are light. The portal's Read wraps the value in variants of variants.
    static ColorScheme fromSetting(const QVariant& value);

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void set(ColorScheme scheme);

    ColorScheme scheme_ = ColorScheme::light;
    // A change heard before the first read's answer is newer than that answer.
    bool heardChange_ = false;
};

} // namespace tarvish
