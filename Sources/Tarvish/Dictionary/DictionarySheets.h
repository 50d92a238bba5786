#pragma once

#include "Tarvish/Dictionary/ImportReview.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tarvish {

// The candidates of an import, ticked or not; the ticks live in the review itself.
class ImportReviewSheet final : public QDialog {
public:
    ImportReviewSheet(ImportReview& review, std::function<void(std::vector<std::string>)> onAdd,
                      QWidget* parent = nullptr);
    QPushButton& addButton() { return *add_; }
    const std::vector<QCheckBox*>& checkBoxes() const { return boxes_; }

private:
    void refresh();

    ImportReview& review_;
    std::vector<QCheckBox*> boxes_;
    QPushButton* add_;
};

// Edits a text owned by the page and reports the user's choice; it parses nothing itself.
class TextSheet final : public QDialog {
public:
    struct Texts {
        QString title;
        QString help; // empty: a plain heading
        QString note;
        QString importTitle;
        bool monospaced;
        int width;
        int editorHeight;
        // Whether the import button may be pressed for the text.
        std::function<bool(const std::string&)> canImport;
    };
    TextSheet(Texts texts, std::string& text, std::function<void()> onImport, QWidget* parent = nullptr);
    QPlainTextEdit& editor() { return *editor_; }
    QPushButton& importButton() { return *import_; }

    static Texts linkSheet();
    static Texts pasteSheet();

private:
    QPlainTextEdit* editor_;
    QPushButton* import_;
};

} // namespace tarvish
