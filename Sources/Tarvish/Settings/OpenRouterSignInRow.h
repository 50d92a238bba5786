/*
 * Declares the widget that draws the sign-in model. It holds the model by value, while the child
 * widgets are plain pointers that Qt deletes through their parents.
 */
#pragma once

#include "Tarvish/Settings/OpenRouterSignInRowModel.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tarvish {

class FigureLabel;
class SignInAddress;
class SymbolView;
class Spinner;

// The routing service's account and usage rows and the outcome of the last sign-in.
class OpenRouterSignInRow final : public QWidget {
public:
    OpenRouterSignInRow(std::shared_ptr<CleanupServiceApp> app, OpenRouterLogin::Services services,
                        std::function<void()> onSaved, QWidget* parent = nullptr);
    ~OpenRouterSignInRow() override;

    OpenRouterSignInRowModel& model() { return model_; }

private:
    void refresh();

    // Held by reference, so the opener has to outlive this row.
    URLOpener& browser_;
    OpenRouterSignInRowModel model_;
    Spinner* accountSpinner_;
    QLabel* accountStatus_;
    QPushButton* signIn_;
    QPushButton* cancel_;
    QPushButton* signOut_;
    SignInAddress* address_;
    QWidget* usageRow_;
    FigureLabel* balance_;
    FigureLabel* freeRequests_;
    Spinner* usageSpinner_;
    QWidget* messageRow_;
    SymbolView* messageSymbol_;
    QLabel* message_;
    // Declared after model_ and therefore destroyed before it, so the subscription ends while the
    // model still exists.
    Observers<>::Subscription modelWatch_;
    Observers<>::Subscription appWatch_;
};

} // namespace tarvish
