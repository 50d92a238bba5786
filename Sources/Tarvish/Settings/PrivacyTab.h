#pragma once

#include "Tarvish/Settings/PrivacyTabModel.h"
#include "Tarvish/Settings/StorageUsageRowModel.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tarvish {

class AppModel;
class FigureLabel;
class Spinner;

// The privacy and data page: what is sent, what is learnt, what is kept and for how long, the disk
// use with the clean-now button, and the backup export and import. The window's page frame gives it its
// title.
class PrivacyTab final : public QWidget {
public:
    // Asks the user for a file; nothing when the dialog was cancelled. Tests answer without a dialog.
    using SaveFileQuestion = std::function<std::optional<std::filesystem::path>(const std::string& proposedName)>;
    using OpenFileQuestion = std::function<std::optional<std::filesystem::path>()>;

    PrivacyTab(AppModel& app, PrivacyTabModel::Services services, QWidget* parent = nullptr);
    ~PrivacyTab() override;

    PrivacyTabModel& model() { return model_; }
    StorageUsageRowModel& storage() { return storage_; }
    SaveFileQuestion askForExportFile;
    OpenFileQuestion askForImportFile;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addSendingSection(QVBoxLayout& page);
    void addLearningSection(QVBoxLayout& page);
    void addStorageSection(QVBoxLayout& page);
    void addBackupSection(QVBoxLayout& page);
    void refresh();
    void refreshExcluded();

    AppModel& app_;
    PrivacyTabModel model_;
    StorageUsageRowModel storage_;
    QCheckBox* sendContext_;
    QToolButton* add_;
    QVBoxLayout* excluded_;
    QCheckBox* learn_;
    QFormLayout* learnForm_;
    QWidget* screenRow_;
    QCheckBox* readScreen_;
    QWidget* offerRow_;
    QLabel* offerTitle_;
    QLabel* offerDetail_;
    QComboBox* historyDays_;
    QFormLayout* storageForm_;
    QWidget* foreverWarning_;
    QCheckBox* keepAudio_;
    QComboBox* audioDays_;
    QComboBox* audioCap_;
    Spinner* figuresPending_;
    QVBoxLayout* figures_;
    QPushButton* clean_;
    QLabel* cleanNote_;
    QPushButton* clearHabits_;
    QPushButton* export_;
    QPushButton* import_;
    QLabel* backupNote_;
};

} // namespace tarvish
