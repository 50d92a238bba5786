#pragma once

#include "TarvishCore/Rewrite/OpenRouterLogin.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvish {

// The sign-in's page to open by hand, shown while a sign-in waits with no browser opened: what
// happened, the address in a read-only field, and a button that copies it. Hidden otherwise.
class SignInAddress final : public QWidget {
public:
    explicit SignInAddress(QWidget* parent = nullptr);

    // Whether a phase shows the address.
    static bool applies(const OpenRouterLogin::Phase& phase);
    void setPhase(const OpenRouterLogin::Phase& phase);

private:
    QLabel* message_;
    QLineEdit* address_;
    QPushButton* copy_;
};

} // namespace tarvish
