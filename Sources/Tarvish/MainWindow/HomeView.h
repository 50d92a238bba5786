#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QTimer;
class QAbstractButton;

namespace tarvish {

class HistoryPlayer;
struct HistoryItem;
class HistoryRow;
class HomeModel;
class RowColumn;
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // How long the rows of a page on screen wait for its first frame at most, in milliseconds.
    static constexpr int firstFrameWait = 100;
    // How long after the page's first frame its first rows are made, in milliseconds. The display
    // server takes in the window's whole first frame meanwhile: a row shown asks the server where the
    // pointer is, and made at once it would wait for that answer until the frame was taken in.
    static constexpr int afterFirstFrame = 16;

    QWidget* tipsSection();
    QWidget* historySection();
    void rebuildTexts();
    void showItems();
    // Places the listed rows from `nextRow_` on, making new ones only for as long as fits in a frame;
    // the rest follow on the next turns of the event loop.
    void placeRows();
    HistoryRow* makeRow(const HistoryItem& item);

    std::unique_ptr<HomeModel> model_;
    HistoryPlayer& player_;
    SettingsPage* page_;
    QWidget* tips_;
    QLineEdit* search_;
    QLabel* empty_;
    RowColumn* list_;
    QAbstractButton* more_;
    std::map<std::string, HistoryRow*> rows_;
    std::size_t nextRow_ = 0;
    QTimer* moreRows_;
    // Whether the page's first frame is drawn, or no longer waited for.
    bool firstFrameOver_ = false;
};

} // namespace tarvish
