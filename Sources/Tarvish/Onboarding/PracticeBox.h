#pragma once

#include "Tarvish/Onboarding/GlassPanel.h"

#include <QPlainTextEdit>

#include <functional>
#include <string>

namespace tarvish {

// The practice box of the first-dictation and tips steps: a plain text editor on a glass panel of
// radius 14. A dictation reaches it as it reaches any focused field on the desktop.
class PracticeBox final : public GlassPanel {
    Q_OBJECT
public:
    PracticeBox(int height, std::function<void(std::string)> edited, QWidget* parent = nullptr);

    // Shows `text` unless the box holds it already, so the caret stays where the user left it.
    void show(const std::string& text);
    QPlainTextEdit& editor() { return *editor_; }

private:
    QPlainTextEdit* editor_;
};

} // namespace tarvish
