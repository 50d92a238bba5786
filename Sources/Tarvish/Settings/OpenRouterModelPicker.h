#pragma once

#include "Tarvish/Settings/OpenRouterModelPickerModel.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <memory>

class QLineEdit;
class QVBoxLayout;

namespace tarvish {

// What 1,000 dictations of a model cost: "免费" or an estimate in dollars.
class PriceTag final : public QWidget {
public:
    explicit PriceTag(const CatalogModel& model, QWidget* parent = nullptr);
};

// The popover's list: a search field, the recommended models and all of them, and the footnote.
class OpenRouterModelList final : public QFrame {
public:
    OpenRouterModelList(std::function<const std::vector<CatalogModel>&()> models, std::function<std::string()> current,
                        std::function<void(const std::string&)> onChoose, QWidget* parent = nullptr);

    OpenRouterModelListModel& model() { return model_; }
    // Shows the present models and choice, also while open.
    void refresh();

private:
    // Shows the rows that match the query.
    void filter();

    struct GroupView {
        QWidget* title;
        QWidget* card;
    };

    OpenRouterModelListModel model_;
    QLineEdit* search_;
    std::vector<GroupView> groups_; // the recommended group, when there is one, then all
    std::string filteredFor_;
    QWidget* sky_;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_;
    Observers<>::Subscription queryWatch_;
};

// The model row of the routing service: the chosen model with its price; pressing it opens the list.
class OpenRouterModelPicker final : public QPushButton {
public:
    explicit OpenRouterModelPicker(CleanupServiceApp& app, QWidget* parent = nullptr);
    ~OpenRouterModelPicker() override;

    OpenRouterModelPickerModel& model() { return model_; }
    OpenRouterModelList* list() { return list_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();

    OpenRouterModelPickerModel model_;
    OpenRouterModelList* list_ = nullptr;
    bool loadAsked_ = false;
    Observers<>::Subscription modelWatch_;
    Observers<>::Subscription appWatch_;
};

} // namespace tarvish
