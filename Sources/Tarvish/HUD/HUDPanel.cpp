/*
 * Builds the HUD's floating window and moves, fades, scales and shapes it. One content widget
 * holds the pill's background with the row above it, and a graphics effect on that widget scales
 * both together. layout() sizes the pill from the row's size hint, while scale() drives the
 * effect; both end in updateMask(), which keeps the window's shape, and so its clickable area, on
 * the pill as drawn. matchAppearance() decides how that shape is cut, so its result must be known
 * before the mask is next updated. Tasks given to afterDrawn() wait for a paint of the background,
 * or for a timer.
 */
#include "Tarvish/HUD/HUDPanel.h"

#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/DesignSystem/Material.h"
#include "Tarvish/DesignSystem/Motion.h"
#include "Tarvish/DesignSystem/ViewColor.h"
#include "Tarvish/HUD/HUDIndicators.h"
#include "Tarvish/HUD/HUDView.h"
#include "Tarvish/HUD/Spring.h"
#include "Tarvish/Platform/DisplayServer.h"

#include <QCursor>
#include <QGraphicsEffect>
#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <utility>

#include <cmath>
#include <string>

namespace tarvish {

namespace {

// Floating windows of the HUD: no frame, above other windows, outside the window manager's focus
// handling and window lists, and never given the keyboard focus.
void makeFloating(QWidget& window) {
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setAttribute(Qt::WA_X11DoNotAcceptFocus);
    window.setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    window.setFocusPolicy(Qt::NoFocus);
}

// The window's shape: the rounded rectangle where nothing blends, its bounding box where a
// compositor draws the corners' transparency. Clicks outside it go to the windows below.
QRegion windowShape(const QRectF& shape, double radius, bool composited) {
    // Rounded outwards and widened by a pixel on each side, so the antialiased edge is not cut
    // off.
    if (composited) return QRegion(shape.toAlignedRect().adjusted(-1, -1, 1, 1));
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

// Position and size are rounded separately, with halves going away from zero: x 10.5 and width
// 20.4 become 11 and 20.
QRect rounded(const HUDRect& rect) {
    return QRect(static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y)),
                 static_cast<int>(std::lround(rect.width)), static_cast<int>(std::lround(rect.height)));
}

// The content scales about the pill's centre, wherever a taller row puts it.
QPointF scaleOrigin(const QWidget& pill) { return QRectF(pill.geometry()).center(); }

constexpr double basicScaleSeconds = 0.14;
constexpr double morphSeconds = 0.22;
// How long a task waits for the panel's first paint when none comes (a display that never exposes it).
constexpr std::chrono::milliseconds drawnBound{100};

// The chip as a window of its own, drawn once and shrunk with its window as it flies.
class ChipWindow final : public HUDChip {
public:
    // Renders a temporary chip widget into an image, which is all the window paints from then on.
    // The paint callback captures this, so the object must stay at its address.
    ChipWindow(const QString& text, bool composited) : composited_(composited) {
        makeFloating(window_);
        // Clicks go through the flying chip to whatever lies below it.
        window_.setWindowFlag(Qt::WindowTransparentForInput);
        window_.setWindowFlag(Qt::NoDropShadowWindowHint, false);
        FlyingChip chip(text);
        chip.setTranslucent(composited);
        // Twice the pixels with a device pixel ratio of 2: the chip still renders in its logical
        // size, but with finer detail.
        image_ = QImage(FlyingChip::chipSize * 2, QImage::Format_ARGB32_Premultiplied);
        image_.setDevicePixelRatio(2);
        // A new QImage has undefined content, so it must be cleared before the chip is drawn over
        // it.
        image_.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground leaves the area around the chip transparent.
        chip.render(&image_, QPoint(), QRegion(), QWidget::DrawChildren);
        window_.paint = [this](QPainter& painter) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Stretches the image to the window's present size, so resizing the window is enough
            // to shrink the chip.
            painter.drawImage(QRectF(window_.rect()), image_);
        };
        window_.resize(FlyingChip::chipSize);
    }

    HUDSize size() const override {
        return {static_cast<double>(FlyingChip::chipSize.width()), static_cast<double>(FlyingChip::chipSize.height())};
    }
    void setFrame(const HUDRect& frame, double alpha) override {
        window_.setGeometry(rounded(frame));
        window_.setWindowOpacity(alpha);
        const QRectF shape(QPointF(0, 0), QSizeF(window_.size()));
        // The shape depends on the size, so it is cut again for each frame; half the height as
        // radius makes the ends round.
        window_.setMask(windowShape(shape, shape.height() / 2, composited_));
        window_.update();
    }
    void orderFront() override {
        window_.show();
        window_.raise();
    }
    void orderOut() override { window_.hide(); }

private:
    struct Canvas final : QWidget {
        std::function<void(QPainter&)> paint;
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            if (paint) paint(painter);
        }
    };

    bool composited_;
    QImage image_;
    // Declared after the image, so the window is destroyed first and its paint callback cannot
    // outlive what it draws.
    Canvas window_;
};

} // namespace

// The pill's background: the frosted material, a tint over it and a hairline edge, in a capsule.
class HUDPanel::Background final : public QWidget {
public:
    explicit Background(QWidget* parent) : QWidget(parent) {}

    std::function<void()> painted;

    void setLook(bool dark, bool translucent) {
        dark_ = dark;
        translucent_ = translucent;
        update();
    }
    void setCornerRadius(double radius) {
        radius_ = radius;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), radius_, radius_);
        painter.setClipPath(capsule);
        painter.fillRect(rect(), materialColor(Material::hudWindow, dark_ ? ColorScheme::dark : ColorScheme::light,
                                               translucent_));
        painter.fillRect(rect(), dark_ ? withOpacity(Qt::black, 0.3) : withOpacity(Qt::white, 0.62));
        // The hairline is drawn unclipped, so that the clip path does not eat into its outer edge.
        painter.setClipping(false);
        painter.setPen(QPen(dark_ ? withOpacity(Qt::white, 0.14) : withOpacity(Qt::black, 0.08), 1));
        painter.setBrush(Qt::NoBrush);
        // A pen one pixel wide is centred on its path. Moving the path in by half a pixel puts the
        // line exactly on the outermost pixels, and the radius shrinks by the same half to stay
        // parallel.
        const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(edge, radius_ - 0.5, radius_ - 0.5);
        if (painted) painted();
    }

private:
    bool dark_ = false;
    bool translucent_ = true;
    double radius_ = 19;
};

// Scales everything in the panel about the pill's centre, for the pop in and out.
class HUDPanel::ScaleEffect final : public QGraphicsEffect {
public:
    ScaleEffect(const QWidget& pill, QObject* parent) : QGraphicsEffect(parent), pill_(pill) { setEnabled(false); }

    void setScale(double scale) {
        scale_ = scale;
        // Unscaled, the content draws directly, without the effect's offscreen copy.
        setEnabled(scale != 1);
        update();
    }

protected:
    // Covers both the unscaled and the scaled area, so a scale above 1 is not clipped and one
    // below 1 leaves nothing stale around it.
    QRectF boundingRectFor(const QRectF& rect) const override { return rect.united(scaled(rect)); }

    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap content = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF origin = scaleOrigin(pill_);
        // Moves the origin to zero, scales, and moves back, so the pill's centre stays put. With
        // the centre at x 100 and a scale of 0.8, a point at 50 lands on 60.
        painter->translate(origin);
        painter->scale(scale_, scale_);
        painter->translate(-origin);
        painter->drawPixmap(offset, content);
        painter->restore();
    }

private:
    QRectF scaled(const QRectF& rect) const {
        const QPointF origin = scaleOrigin(pill_);
        return {origin + (rect.topLeft() - origin) * scale_, rect.size() * scale_};
    }

    const QWidget& pill_;
    double scale_ = 1;
};

// Only the window is owned here; the other widgets, the effect and the animations belong to its
// object tree. The background is created before the row, which therefore stacks above it.
HUDPanel::HUDPanel(HUDModel& model, const Clock& clock, const MotionPreference& motion, std::function<void()> cancel)
    : window_(std::make_unique<QWidget>()) {
    makeFloating(*window_);
    // The HUD is never the active window, and its tooltips show all the same.
    window_->setAttribute(Qt::WA_AlwaysShowToolTips);
    window_->setWindowTitle(QStringLiteral("Corvane HUD"));
    const QSize panelSize(static_cast<int>(HUDGeometry::panelSize.width), static_cast<int>(HUDGeometry::panelSize.height));
    window_->resize(panelSize);

    content_ = new QWidget(window_.get());
    content_->setGeometry(QRect(QPoint(0, 0), panelSize));
    pill_ = new Background(content_);
    view_ = new HUDView(model, clock, motion, std::move(cancel), content_);
    // What waits for the pill runs once this paint has reached the screen.
    pill_->painted = [this] {
        // The zero timer lets the paint event return first, so no task runs inside it.
        if (!afterDrawn_.empty()) QTimer::singleShot(0, window_.get(), [this] { runAfterDrawn(); });
    };
    scaleEffect_ = new ScaleEffect(*pill_, content_);
    content_->setGraphicsEffect(scaleEffect_);

    fade_ = new QPropertyAnimation(window_.get(), "windowOpacity", window_.get());
    morph_ = new QPropertyAnimation(pill_, "geometry", pill_);
    morph_->setDuration(Motion::milliseconds(morphSeconds));
    morph_->setEasingCurve(Motion::cubic(0.2, 0.9, 0.3, 1.0));
    // The mask follows every step of the morph; otherwise the pill would be cut to an earlier
    // shape while it grows.
    QObject::connect(morph_, &QVariantAnimation::valueChanged, window_.get(), [this] { updateMask(); });
    scaling_ = new QVariantAnimation(window_.get());
    // Runs from 0 to 1 as plain progress; scale() maps it onto the wanted range.
    scaling_->setStartValue(0.0);
    scaling_->setEndValue(1.0);
}

// Defined here because the header only forward-declares QWidget, and deleting it needs the full
// type.
HUDPanel::~HUDPanel() = default;

HUDController::WindowFactory HUDPanel::factory(const Clock& clock, const MotionPreference& motion) {
    // Captures the clock and the motion preference by reference, so both must outlive the factory.
    return [&clock, &motion](HUDModel& model, std::function<void()> cancel) -> std::unique_ptr<HUDWindow> {
        return std::make_unique<HUDPanel>(model, clock, motion, std::move(cancel));
    };
}

QWidget& HUDPanel::pill() { return *pill_; }

bool HUDPanel::isVisible() const { return window_->isVisible(); }

void HUDPanel::setAlpha(double alpha) {
    // A fade still running would overwrite the new opacity at its next step.
    fade_->stop();
    alpha_ = alpha;
    window_->setWindowOpacity(alpha);
}

void HUDPanel::animateAlpha(double to, double seconds, Easing easing) {
    fade_->stop();
    // alpha() reports the target from the start of the fade, not the opacity on screen at that
    // moment.
    alpha_ = to;
    fade_->setDuration(Motion::milliseconds(seconds));
    fade_->setEasingCurve(easing == Easing::easeIn ? Motion::easeIn() : QEasingCurve(QEasingCurve::Linear));
    // Starts from the opacity on screen, so a fade that interrupts another one does not jump.
    fade_->setStartValue(window_->windowOpacity());
    fade_->setEndValue(to);
    fade_->start();
}

void HUDPanel::matchAppearance() {
    // Without a compositing manager the transparent parts of a window would show black, so the window
    // is cut to its shape instead.
    composited_ = DisplayServer::composites();
    pill_->setLook(Appearance::shared().scheme() == ColorScheme::dark, composited_);
}

// Uses the screen under the mouse pointer, else the primary one; with no screen at all the window
// keeps its geometry.
void HUDPanel::place() {
    const QPoint mouse = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(mouse);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect visible = screen->availableGeometry();
    window_->setGeometry(
        rounded(HUDGeometry::panelFrame({static_cast<double>(visible.x()), static_cast<double>(visible.y()),
                                         static_cast<double>(visible.width()), static_cast<double>(visible.height())})));
}

void HUDPanel::layout(bool animated) {
    // Applies pending layout changes now, so that the size hint below already reflects the row's
    // new content.
    view_->layout()->activate();
    const QSize fitting = view_->sizeHint();
    const auto pill = HUDGeometry::pillLayout({static_cast<double>(fitting.width()), static_cast<double>(fitting.height())});
    const QRect frame = rounded(pill.frame);
    // The row takes its final frame at once; only the background behind it morphs.
    view_->setGeometry(frame);
    cornerRadius_ = pill.cornerRadius;
    pill_->setCornerRadius(cornerRadius_);
    // Stopped before the geometry is read, so a new morph sets out from wherever the last one had
    // got to.
    morph_->stop();
    if (animated && pill_->geometry() != frame) {
        morph_->setStartValue(pill_->geometry());
        morph_->setEndValue(frame);
        morph_->start();
    } else {
        pill_->setGeometry(frame);
    }
    // Needed for the direct path too, since setGeometry() does not emit the morph's valueChanged.
    updateMask();
}

void HUDPanel::orderFront() {
    // Shaped before it is shown, so the first frame already has the right outline.
    updateMask();
    window_->show();
    window_->raise();
}

void HUDPanel::orderOut() { window_->hide(); }

void HUDPanel::afterDrawn(std::function<void()> task) {
    afterDrawn_.push_back(std::move(task));
    // A hidden window gets no paint, so the task runs on the next turn of the event loop instead.
    if (!window_->isVisible()) {
        QTimer::singleShot(0, window_.get(), [this] { runAfterDrawn(); });
        return;
    }
    // The fallback if no paint comes. When a paint has already run the tasks, this timer finds an
    // empty list and does nothing.
    QTimer::singleShot(drawnBound, window_.get(), [this] { runAfterDrawn(); });
}

void HUDPanel::runAfterDrawn() {
    // Takes the whole list before running it, so each task runs once, and a task that queues
    // another does not change the list being walked.
    for (auto& task : std::exchange(afterDrawn_, {})) task();
}

void HUDPanel::scale(double from, double to, bool spring) {
    scaling_->stop();
    // Each call connects a handler with its own range and course. Without this the earlier
    // handlers would keep setting their scales as well.
    QObject::disconnect(scaling_, &QVariantAnimation::valueChanged, nullptr, nullptr);
    std::function<double(double)> course = [](double progress) { return progress; };
    double seconds = basicScaleSeconds;
    if (spring) {
        const Spring pop = Spring::physical(0.8, 260, 14);
        seconds = pop.settlingDuration();
        // The spring is read in seconds, so the progress is stretched back over the settling time.
        course = [pop, seconds](double progress) { return pop.value(progress * seconds); };
    }
    scaling_->setDuration(Motion::milliseconds(seconds));
    QObject::connect(scaling_, &QVariantAnimation::valueChanged, window_.get(), [this, from, to, course](const QVariant& value) {
        // With a range of 0.8 to 1, a course value of 0.5 gives a scale of 0.9.
        setScale(from + (to - from) * course(value.toDouble()));
    });
    // Sets the first scale directly, so the content does not show at its old size before the
    // animation starts.
    setScale(from);
    scaling_->start();
}

void HUDPanel::resetScale() {
    scaling_->stop();
    // A scale of 1 also switches the effect off, so the content draws directly again.
    setScale(1);
}

void HUDPanel::setScale(double scale) {
    scale_ = scale;
    scaleEffect_->setScale(scale);
    updateMask();
}

void HUDPanel::updateMask() {
    const QPointF origin = scaleOrigin(*pill_);
    const QRectF pill = QRectF(pill_->geometry());
    // The same mapping as in the scale effect, so mask and drawing agree. A pill at x 40 with
    // width 200 and scale 0.5 has its centre at 140 and shows from 90, with width 100.
    const QRectF shown(origin + (pill.topLeft() - origin) * scale_, pill.size() * scale_);
    window_->setMask(windowShape(shown, cornerRadius_ * scale_, composited_));
}

HUDPoint HUDPanel::pillCenter() const {
    // In screen coordinates, from the pill's present geometry, which during a morph is not yet the
    // final one.
    const QPointF centre = window_->mapToGlobal(QRectF(pill_->geometry()).center());
    return {centre.x(), centre.y()};
}

std::unique_ptr<HUDChip> HUDPanel::makeChip(const std::string& text) {
    // The chip keeps the compositing state of this moment; a later matchAppearance() does not
    // reach it.
    return std::make_unique<ChipWindow>(QString::fromStdString(text), composited_);
}

} // namespace tarvish
