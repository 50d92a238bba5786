#pragma once

#include "Tarvish/Dictionary/DictionaryTabModel.h"
#include "TarvishCore/Support/Observers.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tarvish {

class DictionaryApp;

// The dictionary page of the main window: add, search and delete terms, the learned terms, the import
// menu with its sheets and the export. The window's page frame gives it its title and subtitle.
class DictionaryTab final : public QWidget {
public:
    DictionaryTab(std::shared_ptr<DictionaryApp> app, MainThreadExecutor& main,
                  TermImports::Sources sources = TermImports::Sources::system(),
                  TermImports::Background background = runOnItsOwnThread, QWidget* parent = nullptr);
    ~DictionaryTab() override;

    static std::string title();
    static std::string subtitle();

    DictionaryTabModel& model() { return model_; }
    QLineEdit& addField() { return *addField_; }
    QLineEdit& searchField() { return *searchField_; }
    QMenu& importMenu() { return *menu_; }
    // The sheet on show, if any.
    QWidget* sheet() const { return sheet_; }
    void showLinkSheet();
    void showPasteSheet();

    // Asks the user before texts go to the cleanup service; replaced in tests.
    TermImports::Consent askConsent;

    static void runOnItsOwnThread(Task task);

private:
    QWidget* addRow();
    QWidget* statusRow();
    QWidget* searchRow();
    void buildMenu();
    void refresh();
    // Shows the list anew, from its first row: for a new search.
    void rebuildList();
    // Shows the list after a change of the terms: rows come and go, the rest stay as they are.
    void updateList();
    // The line that says a search matched nothing, while it does.
    void showNoMatch();
    // Builds the next rows of the list once the user scrolls near its end, so that a long dictionary
    // costs only the rows that were looked at.
    void growList();
    void addTermRow(DictionaryTabModel::TermEntry entry);
    void presentReviewIfAsked();
    void showSheet(QWidget* sheet, std::function<void()> onClose);
    void chooseFolder();
    void chooseFiles();
    void exportCSV();

    std::shared_ptr<DictionaryApp> app_;
    DictionaryTabModel model_;
    Observers<>::Subscription changes_;
    QLineEdit* addField_;
    QPushButton* addButton_;
    QToolButton* importButton_;
    QMenu* menu_;
    QWidget* status_;
    QLabel* statusText_;
    QLabel* exportNote_;
    QWidget* learned_ = nullptr;
    QLabel* count_;
    QLabel* noMatch_;
    QLineEdit* searchField_;
    QScrollArea* scroll_;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    bool listShowsEmpty_ = false;
    // The rows built so far, in list order, and the rest of the list, last first.
    struct BuiltRow {
        DictionaryTabModel::TermEntry entry;
        QWidget* rule = nullptr;
        QWidget* row = nullptr;
    };
    std::vector<BuiltRow> built_;
    std::vector<DictionaryTabModel::TermEntry> unbuilt_;
    QVBoxLayout* column_;
    QWidget* sheet_ = nullptr;
};

} // namespace tarvish
