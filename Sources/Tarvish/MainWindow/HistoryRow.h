#pragma once

#include "Tarvish/MainWindow/HistoryRowModel.h"

#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace tarvish {

class HistoryPlayer;
class LinkButton;
class PillButton;
class RateButton;
class ToneLabel;

// One entry of the history list: time, text, badges, notes and the row's controls, bound to its model.
class HistoryRow final : public QWidget {
public:
    HistoryRow(std::unique_ptr<HistoryRowModel> model, std::optional<std::filesystem::path> audio,
               HistoryPlayer& player, QWidget* parent = nullptr);
    ~HistoryRow() override;

    HistoryRowModel& model() { return *model_; }
    // The more-actions menu while it is open.
    QWidget* moreMenu() const { return menu_; }
    PillButton* playButton() const { return play_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refresh();
    void showBadges(const std::vector<std::string>& badges);
    void showMenu();
    // The editor and the raw panel are made when the row first shows them: most rows never do, and a
    // long history makes many rows at once.
    QWidget* makeEditor();
    QWidget* makeRawPanel();

    std::unique_ptr<HistoryRowModel> model_;
    std::optional<std::filesystem::path> audio_;
    HistoryPlayer& player_;
    ToneLabel* time_;
    QWidget* badges_;
    std::vector<std::string> shownBadges_;
    ToneLabel* text_;
    QVBoxLayout* column_;
    QWidget* editor_ = nullptr;
    QPlainTextEdit* draft_ = nullptr;
    ToneLabel* learnHint_ = nullptr;
    ToneLabel* editNote_;
    ToneLabel* detail_;
    ToneLabel* redoNote_;
    LinkButton* useOffered_;
    QWidget* restoreLine_;
    QWidget* rawPanel_ = nullptr;
    ToneLabel* raw_ = nullptr;
    QWidget* correction_ = nullptr;
    QLineEdit* better_ = nullptr;
    PillButton* remember_ = nullptr;
    PillButton* redoButton_;
    QWidget* rating_;
    RateButton* up_;
    RateButton* down_;
    PillButton* play_ = nullptr;
    PillButton* more_;
    PillButton* copy_;
    QWidget* menu_ = nullptr;
    bool wasEditing_ = false;
};

} // namespace tarvish
