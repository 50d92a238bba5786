/*
 * Lays out the wizard's window and keeps it in step with the model. Buttons and keys only call the
 * model; its notifications, and those of the application, lead back to refresh(), which rewrites
 * the header and footer and then either refreshes the current step view or has showStep() replace
 * it. Showing and hiding the window switches the model's on-screen state and the permission timer
 * together. The widgets have to exist before the first refresh, which is why the constructor
 * subscribes and refreshes last.
 */
#include "Tarvish/Onboarding/OnboardingWindow.h"

#include "Tarvish/DesignSystem/ButtonStyles.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/FormRows.h"
#include "Tarvish/DesignSystem/Motion.h"
#include "Tarvish/DesignSystem/SkyBackdrop.h"
#include "Tarvish/DesignSystem/SymbolView.h"
#include "Tarvish/Onboarding/OnboardingStepViews.h"
#include "TarvishCore/Support/Localization.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace tarvish {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

constexpr int windowWidth = 640, windowHeight = 560;

// The application's mark: the waveform on a rounded square of the accent colour.
class AppMark final : public QWidget {
public:
    AppMark() { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(DS::accent().resolved());
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        // The 24 wide symbol is centred in the 44 wide mark: (44 - 24) / 2 = 10.
        drawSymbol(painter, Symbol::waveform, QRectF(10, 10, 24, 24), Qt::white, FontWeight::semibold);
    }
};

} // namespace

// One capsule per step, sharing the row's width; the current and earlier steps are lit. Hovering a
// dot shows its step's title.
class StepDots final : public QWidget {
public:
    // Keeps a reference and reads the model at each paint, so the model must outlive any painting,
    // and update() is enough after a step change.
    explicit StepDots(const OnboardingModel& model) : model_(model) {
        setFixedHeight(4);
        setMouseTracking(true);
        redrawOnAppearanceChange(*this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QColor ink = Foreground::primary().resolved();
        for (int index = 0; index < OnboardingModel::stepCount; ++index) {
            painter.setBrush(withOpacity(ink, model_.dotLit(index) ? 0.75 : 0.15));
            painter.drawRoundedRect(dot(index), 2, 2);
        }
    }
    bool event(QEvent* event) override {
        // Only tooltip requests are handled here. One that falls in a gap between dots shows
        // nothing but still counts as handled.
        if (event->type() != QEvent::ToolTip) return QWidget::event(event);
        const auto* help = static_cast<QHelpEvent*>(event);
        for (int index = 0; index < OnboardingModel::stepCount; ++index)
            if (dot(index).adjusted(0, -6, 0, 6).contains(help->pos()))
                QToolTip::showText(help->globalPos(), qt(model_.titles()[size_t(index)]), this);
        return true;
    }

private:
    QRectF dot(int index) const {
        const double spacing = 6;
        // Seven gaps of 6 take 42. In the 584 left between the window's margins each dot is (584 -
        // 42) / 8 = 67.75 wide, and the second starts at 73.75.
        const double width = (this->width() - spacing * (OnboardingModel::stepCount - 1)) / OnboardingModel::stepCount;
        return {index * (width + spacing), 0, width, double(height())};
    }

    const OnboardingModel& model_;
};

OnboardingWindow::OnboardingWindow(std::shared_ptr<OnboardingApp> app, OpenRouterLogin::Services login,
                                   OnboardingModel::Exits exits, QWidget* parent)
    : QWidget(parent), model_(app, std::move(login), std::move(exits)), permissionRefresh_(new QTimer(this)) {
    setWindowTitle(qt(L10n::tr("Corvane")));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setFixedSize(windowWidth, windowHeight);

    auto* backdrop = new SkyBackdrop(this);
    // The backdrop lies outside the layout and gets its geometry once. That is enough because the
    // window's size was fixed just before, and lower() puts it beneath the other children.
    backdrop->setGeometry(rect());
    backdrop->lower();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(18);

    auto* header = new QVBoxLayout;
    header->setSpacing(14);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new AppMark, 0, Qt::AlignVCenter);
    auto* welcome = new QVBoxLayout;
    welcome->setSpacing(2);
    welcome->addWidget(new ToneLabel(qt(L10n::tr("欢迎使用Corvane")), Foreground::primary(), systemFont(22, FontWeight::bold)));
    welcome->addWidget(new ToneLabel(qt(L10n::tr("说话，就是打字。两分钟带你上手。")), Foreground::secondary(), systemFont(13)));
    top->addLayout(welcome, 1);
    counter_ = new ToneLabel(QString(), Foreground::secondary(), systemFont(12, FontWeight::medium, FontDesign::monospaced));
    counter_->setWordWrap(false);
    top->addWidget(counter_, 0, Qt::AlignVCenter);
    header->addLayout(top);
    dots_ = new StepDots(model_);
    header->addWidget(dots_);
    layout->addLayout(header);

    stepArea_ = new QWidget;
    stepLayout_ = new QVBoxLayout(stepArea_);
    stepLayout_->setContentsMargins(0, 0, 0, 0);
    // The step area takes all the height that header and footer leave, so the footer stays in
    // place whatever the step holds.
    layout->addWidget(stepArea_, 1);

    auto* footer = new QHBoxLayout;
    back_ = new QPushButton(qt(L10n::tr("上一步")));
    GhostButtonStyle::apply(*back_);
    connect(back_, &QPushButton::clicked, this, [this] { model_.back(); });
    footer->addWidget(back_);
    footer->addStretch(1);
    skip_ = new QPushButton(qt(L10n::tr("跳过")));
    GhostButtonStyle::apply(*skip_);
    connect(skip_, &QPushButton::clicked, this, [this] { model_.skip(); });
    footer->addWidget(skip_);
    // Made without a text: refresh() sets it, as it differs on the last step.
    primary_ = new QPushButton;
    GlowButtonStyle::apply(*primary_);
    connect(primary_, &QPushButton::clicked, this, [this] { model_.primary(); });
    footer->addWidget(primary_);
    layout->addLayout(footer);

    // Permissions granted in the desktop's settings show within a second.
    permissionRefresh_->setInterval(1000);
    connect(permissionRefresh_, &QTimer::timeout, this, [this] { model_.refreshPermissions(); });

    modelWatch_ = model_.changed.add([this] { refresh(); });
    appWatch_ = app->observeChanges([this] { refresh(); });
    // Fills in the counter and the footer and builds the first step, since `shownStep_` starts at
    // -1 and matches no step.
    refresh();
}

OnboardingWindow::~OnboardingWindow() = default;

void OnboardingWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.setOnScreen(true);
    permissionRefresh_->start();
    // The window may be shown many times, but the engines are prepared only on the first. The zero
    // timer puts that off until this event has been handled.
    if (prepared_) return;
    prepared_ = true;
    // The models download while the user reads the first steps.
    QTimer::singleShot(0, this, [this] { model_.shown(); });
}

void OnboardingWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hiding also ends a key test in progress, so the dictation key is no longer held in test mode
    // by a wizard that cannot be seen.
    model_.setOnScreen(false);
    permissionRefresh_->stop();
}

void OnboardingWindow::keyPressEvent(QKeyEvent* event) {
    // Return reaches the window only when no control took it; a disabled primary button ignores it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return model_.primary();
    QWidget::keyPressEvent(event);
}

void OnboardingWindow::refresh() {
    counter_->setText(qt(model_.counter()));
    dots_->update();
    const OnboardingModel::Footer footer = model_.footer();
    back_->setVisible(footer.back);
    skip_->setVisible(footer.skip);
    primary_->setText(qt(footer.primaryTitle));
    primary_->setEnabled(footer.primaryEnabled);
    // The view is rebuilt only when the step differs; otherwise the existing one is refreshed in
    // place and keeps its widgets.
    if (model_.step() != shownStep_) showStep();
    else if (stepView_) stepView_->refresh();
}

// The new step slides in from the right while it fades in; the old one goes at once.
void OnboardingWindow::showStep() {
    // Recorded before the new view is made, so a refresh that arrives meanwhile does not start a
    // second one.
    shownStep_ = model_.step();
    if (stepView_) {
        stepView_->hide();
        // Deletion waits for the event loop, because the change of step may have come from a
        // control inside the old view whose signal is still being delivered. Hiding it first takes
        // it out of the layout's reckoning at once.
        stepView_->deleteLater();
    }
    stepView_ = makeStepView(model_);
    stepView_->setParent(stepArea_);
    stepLayout_->addWidget(stepView_);
    // A step made while the window is hidden, as the first one is in the constructor, appears
    // without animation.
    if (!isVisible()) return;
    auto* fade = new QGraphicsOpacityEffect(stepView_);
    stepView_->setGraphicsEffect(fade);
    // The group is a child of the view, so leaving the step early deletes the running animations
    // along with it.
    auto* group = new QParallelAnimationGroup(stepView_);
    auto* opacity = new QPropertyAnimation(fade, "opacity", group);
    opacity->setStartValue(0.0);
    opacity->setEndValue(1.0);
    // What slides is `stepArea_`, the parent of the layout; the view's own position inside it is
    // set by that layout.
    auto* slide = new QPropertyAnimation(stepLayout_->parentWidget(), "pos", group);
    const QPoint at = stepArea_->pos();
    slide->setStartValue(at + QPoint(16, 0));
    slide->setEndValue(at);
    for (QPropertyAnimation* animation : {opacity, slide}) {
        animation->setDuration(Motion::milliseconds(0.22));
        animation->setEasingCurve(Motion::easeOut());
    }
    // The guarded pointer turns null if the view is deleted, so the handler never touches a step
    // that is gone.
    QPointer<QWidget> view(stepView_);
    connect(group, &QParallelAnimationGroup::finished, this, [view] {
        // The effect would keep rendering the step through an offscreen picture.
        if (view) view->setGraphicsEffect(nullptr);
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace tarvish
