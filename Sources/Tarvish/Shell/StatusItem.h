#pragma once

#include "Tarvish/Dictation/DictationActivity.h"
#include "Tarvish/Shell/StatusIcon.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <optional>

class QSystemTrayIcon;
class QTimer;

namespace tarvish {

// The icon in the desktop's status area: it shows the dictation's activity and a result that waits in
// the panel, and a click on it asks for the panel.
class StatusItem final : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(QObject* parent = nullptr);

    // Whether the desktop has a status area now. Without one the icon is not seen; it appears by
    // itself once a status area comes up.
    static bool areaAvailable();

    // The icon of an activity; `pending` adds the amber dot while idle. Processing animates its three
    // frames every 0.3 s until the next call.
    void show(DictationActivity activity, bool pending);
    // Draws attention to a result that was just parked: the dot swells and settles.
    void bounce();
    // Where the icon sits on the screen, when the status area tells.
    std::optional<QRect> frame() const;

    StatusGlyph glyph() const { return glyph_; }
    bool showsPending() const { return pending_; }
    // The icon's accessible description, also its tooltip.
    QString description() const;
    QSystemTrayIcon& trayIcon() { return *trayIcon_; }

signals:
    void clicked();

private:
    void draw(double dotScale = 1);

    QSystemTrayIcon* trayIcon_;
    QTimer* processingTimer_;
    QTimer* bounceTimer_;
    StatusGlyph glyph_ = StatusGlyph::waveform;
    bool pending_ = false;
    bool recording_ = false;
    int bounceStep_ = 0;
};

} // namespace tarvish
