#pragma once

#include "Tarvish/DesignSystem/SettingsForm.h"
#include "Tarvish/Settings/ThirdPartyProviderFieldsModel.h"
#include "TarvishCore/Rewrite/OpenRouterLogin.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tarvish {

class CleanupServiceApp;
class OpenRouterModelPicker;

// The rows of the chosen vendor. The routing service shows its sign-in and model picker instead of
// address and key; the rows are rebuilt only when the vendor moves to or from it.
class ThirdPartyProviderFields final : public QWidget {
public:
    ThirdPartyProviderFields(std::shared_ptr<CleanupServiceApp> app, OpenRouterLogin::Services services,
                             std::function<void()> onSaved, QWidget* parent = nullptr);
    ~ThirdPartyProviderFields() override;

    ThirdPartyProviderFieldsModel& model() { return model_; }
    // The routing service's model picker while that service is chosen.
    OpenRouterModelPicker* modelPicker() { return modelPicker_; }

private:
    void rebuild();
    void buildVendorRows(QWidget& rows);
    void refresh();

    std::shared_ptr<CleanupServiceApp> app_;
    OpenRouterLogin::Services services_;
    std::function<void()> onSaved_;
    ThirdPartyProviderFieldsModel model_;
    std::optional<bool> builtForSignIn_;
    QWidget* rows_ = nullptr;
    OpenRouterModelPicker* modelPicker_ = nullptr;
    QFormLayout* form_ = nullptr;
    std::optional<LLMVendor> menusVendor_;
    QLineEdit* modelField_ = nullptr;
    QToolButton* modelMenu_ = nullptr;
    QLineEdit* addressField_ = nullptr;
    QToolButton* addressMenu_ = nullptr;
    QWidget* warning_ = nullptr;
    QLabel* endpointNote_ = nullptr;
    std::optional<KeyRows> key_;
    Observers<>::Subscription appWatch_;
    Observers<>::Subscription modelWatch_;
};

} // namespace tarvish
