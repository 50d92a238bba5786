#pragma once

#include "Tarvish/Onboarding/OnboardingModel.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace tarvish {

class StepDots;
class StepView;

// The first-run wizard's window, 640 by 560: the header with the counter and the dots, the step on
// screen, and the footer's buttons. Closing it only hides it; the shell decides when it goes. The
// permissions are read again every second while it is on screen.
class OnboardingWindow final : public QWidget {
    Q_OBJECT
public:
    OnboardingWindow(std::shared_ptr<OnboardingApp> app, OpenRouterLogin::Services login, OnboardingModel::Exits exits,
                     QWidget* parent = nullptr);
    ~OnboardingWindow() override;

    OnboardingModel& model() { return model_; }
    StepView* stepView() const { return stepView_; }
    QPushButton* primaryButton() const { return primary_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void showStep();

    OnboardingModel model_;
    QLabel* counter_;
    StepDots* dots_;
    QWidget* stepArea_;
    QVBoxLayout* stepLayout_;
    StepView* stepView_ = nullptr;
    int shownStep_ = -1;
    QPushButton* back_;
    QPushButton* skip_;
    QPushButton* primary_;
    QTimer* permissionRefresh_;
    bool prepared_ = false;
    Observers<>::Subscription modelWatch_;
    Observers<>::Subscription appWatch_;
};

} // namespace tarvish
