/*
 * Keeps the tray icon in step with the dictation. show() turns an activity into a glyph and two
 * flags, and draw() renders them together with the tooltip. Two timers call draw() again in
 * between: one steps through the processing frames, the other plays the dot's bounce. The
 * processing timer is also state, since description() takes its running to mean that processing is
 * under way.
 */
#include "Tarvish/Shell/StatusItem.h"

#include "Tarvish/Platform/DisplayServer.h"
#include "TarvishCore/Support/Localization.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace tarvish {

namespace {

// The system red of the recording icon.
const QColor recordingRed{255, 59, 48};
// The bounce of a parked result: the dot's scale at each step of 0.15 s.
constexpr double bounceScales[] = {1.35, 0.92, 1};

StatusGlyph nextFrame(StatusGlyph glyph) {
    switch (glyph) {
    case StatusGlyph::ellipsis: return StatusGlyph::ellipsisCircle;
    case StatusGlyph::ellipsisCircle: return StatusGlyph::ellipsisCircleFill;
    default: return StatusGlyph::ellipsis;
    }
}

} // namespace

StatusItem::StatusItem(QObject* parent)
    : QObject(parent), trayIcon_(new QSystemTrayIcon(this)), processingTimer_(new QTimer(this)),
      bounceTimer_(new QTimer(this)) {
    processingTimer_->setInterval(300);
    connect(processingTimer_, &QTimer::timeout, this, [this] {
        glyph_ = nextFrame(glyph_);
        draw();
    });
    bounceTimer_->setInterval(150);
    connect(bounceTimer_, &QTimer::timeout, this, [this] {
        // The steps fall at 150, 300 and 450 ms. The last scale is 1, so the dot ends at its
        // normal size, and the timer stops before the index can pass the array.
        draw(bounceScales[bounceStep_]);
        if (++bounceStep_ == std::size(bounceScales)) bounceTimer_->stop();
    });
    connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) emit clicked();
    });
    // The icon must be set before the tray icon is shown; Qt warns about one without an image.
    show(DictationActivity::idle, false);
    trayIcon_->show();
}

bool StatusItem::areaAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void StatusItem::show(DictationActivity activity, bool pending) {
    // Stopped for every activity, so no later tick can replace the new glyph; a repeated call
    // while processing starts again at the first frame.
    processingTimer_->stop();
    recording_ = activity == DictationActivity::recording;
    pending_ = activity == DictationActivity::idle && pending;
    switch (activity) {
    case DictationActivity::idle: glyph_ = StatusGlyph::waveform; break;
    case DictationActivity::recording: glyph_ = StatusGlyph::record; break;
    case DictationActivity::processing:
        glyph_ = StatusGlyph::ellipsis;
        processingTimer_->start();
        break;
    }
    // Comes after the timer is started, because the tooltip drawn here depends on it.
    draw();
}

// A call during a bounce starts it over. Without a pending result no dot is drawn, so nothing is
// seen to move.
void StatusItem::bounce() {
    bounceStep_ = 0;
    bounceTimer_->start();
}

void StatusItem::draw(double dotScale) {
    // The ink is asked for at each draw, so a changed desktop scheme shows from the next draw on.
    trayIcon_->setIcon(statusIcon(glyph_, recording_ ? recordingRed : statusInk(), pending_, dotScale));
    trayIcon_->setToolTip(description());
}

QString StatusItem::description() const {
    if (recording_) return QString::fromStdString(L10n::tr("Corvane正在听"));
    if (processingTimer_->isActive()) return QString::fromStdString(L10n::tr("Corvane正在整理"));
    return QStringLiteral("Corvane");
}

std::optional<QRect> StatusItem::frame() const {
    const QRect geometry = trayIcon_->geometry();
    if (geometry.isEmpty()) return std::nullopt;
    // An icon in an embedding status area is a window of ours inside the area's: Qt keeps the place it
    // had when the area took it in, and the area moves it afterwards.
    for (const QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("QSystemTrayIconSys") && window->testAttribute(Qt::WA_WState_Created))
            if (const auto frame = DisplayServer::frameOnScreen(window->winId()); frame && !frame->isEmpty()) return frame;
    return geometry;
}

} // namespace tarvish
