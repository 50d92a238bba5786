#pragma once

#include "Tarvish/Onboarding/OnboardingModel.h"

#include <QWidget>

#include <memory>

namespace tarvish {

// One step of the wizard on screen. Made when the step comes on screen and dropped when it goes; it
// shows what the wizard's model and the application hold now whenever `refresh` is called.
class StepView : public QWidget {
public:
    using QWidget::QWidget;
    virtual void refresh() = 0;
};

// The view of the step the model shows.
StepView* makeStepView(OnboardingModel& model);

// The step views, grouped by the files that draw them.
StepView* permissionsStep(OnboardingModel& model);
StepView* prepareStep(OnboardingModel& model);
StepView* findKeyStep(OnboardingModel& model);
StepView* firstDictationStep(OnboardingModel& model);
StepView* tricksStep(OnboardingModel& model);
StepView* dictionaryStep(OnboardingModel& model);
StepView* voiceStep(OnboardingModel& model);
StepView* doneStep(OnboardingModel& model);

} // namespace tarvish
