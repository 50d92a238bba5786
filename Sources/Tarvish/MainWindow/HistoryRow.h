#pragma once

#include "Tarvish/MainWindow/HistoryRowModel.h"

#include <QWidget>

#include <filesystem>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace tarvish {

class HistoryPlayer;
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
    void showMenu();
    QWidget* makeEditor();
    QWidget* makeRawPanel();

    std::unique_ptr<HistoryRowModel> model_;
    std::optional<std::filesystem::path> audio_;
    HistoryPlayer& player_;
    ToneLabel* time_;
    QWidget* badges_;
    ToneLabel* text_;
    QWidget* editor_;
    QPlainTextEdit* draft_ = nullptr;
    ToneLabel* editNote_;
    ToneLabel* detail_;
    ToneLabel* redoNote_;
    QWidget* restoreLine_;
    QWidget* rawPanel_;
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
