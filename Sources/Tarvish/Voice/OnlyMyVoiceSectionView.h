#pragma once

#include "Tarvish/Voice/VoicePrintSection.h"

#include <QWidget>

class QCheckBox;
class QVBoxLayout;

namespace tarvish {

// The voice-print section of the settings: the switch row, then the section's rows. The host calls
// refresh() whenever the application model changes and presents the enrolment sheet on `onEnrol`.
class OnlyMyVoiceSectionView final : public QWidget {
public:
    explicit OnlyMyVoiceSectionView(VoicePrintSection::Source& source, QWidget* parent = nullptr);

    void refresh();
    VoicePrintSection& model() { return model_; }
    // Asked for a confirmation; shows it as a dialog unless a test answers it.
    std::function<void(const VoicePrintSection::Confirmation&)> onConfirm;

private:
    QWidget* build(const VoicePrintSection::Row& row);
    void askToConfirm();

    VoicePrintSection::Source& source_;
    VoicePrintSection model_;
    QCheckBox* toggle_;
    QVBoxLayout* rows_;
    bool confirming_ = false;
};

} // namespace tarvish
