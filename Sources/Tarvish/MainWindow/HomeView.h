#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QVBoxLayout;
class QAbstractButton;

namespace tarvish {

class HistoryPlayer;
class HistoryRow;
class HomeModel;
class SettingsPage;

// The home page: greeting, key tips and the searchable history, bound to its model.
class HomeView final : public QWidget {
public:
    HomeView(std::unique_ptr<HomeModel> model, HistoryPlayer& player, QWidget* parent = nullptr);
    ~HomeView() override;

    HomeModel& model() { return *model_; }
    QLineEdit& searchField() { return *search_; }
    QAbstractButton& showMoreButton() { return *more_; }
    QLabel& emptyLine() { return *empty_; }
    // The row of entry `id`, if it is listed.
    HistoryRow* row(const std::string& id) const;

private:
    QWidget* tipsSection();
    QWidget* historySection();
    void rebuildTexts();
    void showItems();

    std::unique_ptr<HomeModel> model_;
    HistoryPlayer& player_;
    SettingsPage* page_;
    QWidget* tips_;
    QLineEdit* search_;
    QLabel* empty_;
    QVBoxLayout* list_;
    QAbstractButton* more_;
    std::map<std::string, HistoryRow*> rows_;
};

} // namespace tarvish
