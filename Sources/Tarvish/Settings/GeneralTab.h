#pragma once

#include "Tarvish/Settings/GeneralTabModel.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarvish {

class AppModel;
class AppUpdater;
class HotkeyRecorder;
class SegmentedPicker;

// The General settings page: eight sections from the dictation key to the permissions, in a scrolling
// column. The window's page frame gives it its title. The voice-print section and the phone rows are
// made by the host, which knows their services.
class GeneralTab final : public QWidget {
public:
    using SectionMaker = std::function<QWidget*(QWidget* parent)>;
    struct Setup {
        GeneralTabModel::Services services;
        AppUpdater& updater;
        SectionMaker voicePrintSection;
        SectionMaker phoneRows;
    };

    GeneralTab(AppModel& app, Setup setup, QWidget* parent = nullptr);
    ~GeneralTab() override;

    GeneralTabModel& model() { return model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addKeySection(QVBoxLayout& page);
    void addMicrophoneSection(QVBoxLayout& page, const SectionMaker& phoneRows);
    void addLanguageSection(QVBoxLayout& page);
    void addAppearanceAndStartSections(QVBoxLayout& page);
    void addUpdatesSection(QVBoxLayout& page);
    void addPermissionSection(QVBoxLayout& page);
    void refresh();
    void refreshPermissions();
    void refreshUpdates();

    AppModel& app_;
    AppUpdater& updater_;
    GeneralTabModel model_;
    std::unique_ptr<HotkeyRecorder> recorder_;
    QLabel* saveProblem_;
    QComboBox* keyMode_;
    QFormLayout* keyForm_;
    QCheckBox* doubleTap_;
    QWidget* fnWarning_;
    QComboBox* microphone_;
    QFormLayout* micForm_;
    QWidget* phoneRows_;
    QCheckBox* playSounds_;
    QCheckBox* mute_;
    QComboBox* language_;
    QLabel* languageNote_;
    SegmentedPicker* script_;
    SegmentedPicker* theme_;
    QCheckBox* login_;
    QLabel* loginNote_;
    QCheckBox* dock_;
    QCheckBox* autoCheck_;
    QCheckBox* autoInstall_;
    QLabel* versionNote_;
    QLabel* updateProgress_;
    QPushButton* check_;
    QVBoxLayout* permissions_;
};

} // namespace tarvish
