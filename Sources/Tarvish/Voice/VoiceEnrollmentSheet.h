#pragma once

#include "Tarvish/Voice/VoiceEnrollment.h"

#include <QDialog>

#include <memory>

class QAbstractButton;
class QLabel;
class QProgressBar;

namespace tarvish {

class SymbolView;
class ToneLabel;

// The modal sheet in which the user reads the five sentences; a thin view over VoiceEnrollment.
class VoiceEnrollmentSheet final : public QDialog {
public:
    VoiceEnrollmentSheet(std::unique_ptr<VoiceEnrollment> enrollment, QWidget* parent = nullptr);
    ~VoiceEnrollmentSheet() override;

    VoiceEnrollment& enrollment() { return *enrollment_; }

protected:
    void reject() override; // Escape and the cancel button
    void done(int result) override;

private:
    void bind();

    std::unique_ptr<VoiceEnrollment> enrollment_;
    Observers<>::Subscription changes_;
    QWidget* capsules_;
    ToneLabel* count_;
    QLabel* cardText_;
    SymbolView* cardSymbol_;
    QWidget* levelLine_;
    SymbolView* micSymbol_;
    QProgressBar* meter_;
    ToneLabel* hint_;
    QWidget* errorLine_;
    ToneLabel* errorText_;
    QAbstractButton* reread_;
    QAbstractButton* main_;
};

} // namespace tarvish
