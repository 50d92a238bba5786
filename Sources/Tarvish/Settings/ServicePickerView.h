#pragma once

#include "Tarvish/DesignSystem/ChoiceBox.h"
#include "TarvishCore/Support/Observers.h"

namespace tarvish {

class CleanupServiceApp;

// The "服务商" picker: Claude and the vendors, each with its mark.
class ServicePickerView final : public ChoiceBox {
public:
    explicit ServicePickerView(CleanupServiceApp& app, QWidget* parent = nullptr);

    // Shows the service of the current settings.
    void refresh();

private:
    void fillIcons();

    CleanupServiceApp& app_;
    Observers<>::Subscription appWatch_;
};

} // namespace tarvish
