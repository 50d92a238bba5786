#pragma once

#include "Tarvish/DesignSystem/SettingsForm.h"
#include "Tarvish/Settings/AITabModel.h"
#include "TarvishCore/Rewrite/OpenRouterLogin.h"

#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvish {

class CleanupServiceApp;
class ThirdPartyProviderFields;

// The cleanup-service page of the main window: one section with the source, the service picker, the
// rows of the chosen service and the connection test. The window's page frame gives it its title.
class AITab final : public QWidget {
public:
    AITab(std::shared_ptr<CleanupServiceApp> app, OpenRouterLogin::Services services, QWidget* parent = nullptr);
    ~AITab() override;

    AITabModel& model() { return model_; }
    // The vendor rows while a vendor is chosen.
    ThirdPartyProviderFields* vendorFields() { return vendorFields_; }

private:
    void rebuildProviderRows();
    QWidget* claudeRows();
    QWidget* proxyRows();
    void refresh();

    std::shared_ptr<CleanupServiceApp> app_;
    OpenRouterLogin::Services services_;
    AITabModel model_;
    QComboBox* source_;
    QWidget* pickerRow_;
    QWidget* providerRows_ = nullptr;
    std::optional<ProviderKind> builtFor_;
    ThirdPartyProviderFields* vendorFields_ = nullptr;
    QComboBox* claudeModel_ = nullptr;
    std::optional<KeyRows> claudeKey_;
    QLineEdit* proxyURL_ = nullptr;
    QLineEdit* tokenField_ = nullptr;
    QPushButton* saveToken_ = nullptr;
    QLabel* tokenProblem_ = nullptr;
    QWidget* testRow_;
    QPushButton* testButton_;
    QLabel* testResult_;
    Observers<>::Subscription appWatch_;
    Observers<>::Subscription modelWatch_;
};

} // namespace tarvish
