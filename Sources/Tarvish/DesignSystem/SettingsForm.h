#pragma once

#include "Tarvish/DesignSystem/ViewColor.h"

#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QVBoxLayout;
class QLineEdit;
class QPushButton;
class QFormLayout;
class QLabel;
class QMenu;
class QToolButton;

namespace tarvish {

// The pieces the settings pages are laid out with, so that rows built by different views line up.

// A grouped section: a rounded panel holding the page's rows.
class FormSection final : public QFrame {
public:
    explicit FormSection(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr double cornerRadius = 10;
    // How far from its top or bottom edge the panel's outline reaches: its corner and its pen.
    static constexpr int edgeReach = static_cast<int>(cornerRadius) + 2;
};

// A form whose labels all take the same width, so that forms stacked in one section line up.
QFormLayout* makeForm(QWidget* owner);
// The label of a form row, as wide as every other form's label column.
QLabel* makeFormLabel(const QString& text, QWidget* parent = nullptr);
// A row of controls `spacing` pixels apart, vertically centred.
QBoxLayout* makeRow(QWidget* owner, int spacing = 6);
// A one-line note in the callout font.
QLabel* makeNote(const QString& text, ViewColor color, QWidget* parent = nullptr);
// The small borderless chevron that opens a menu of suggestions; without entries it is an invisible
// stand-in of the same size.
QToolButton* makeMenuButton(QWidget* parent = nullptr);
// A one-line text whose digits all take one width, so that changing figures do not jump.
class FigureLabel final : public QWidget {
public:
    explicit FigureLabel(QFont font, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setColor(ViewColor color);
    QSize sizeHint() const override;
    // Never squeezed below one line: stacked figures would draw over each other.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    ViewColor color_;
};

// A row of joined buttons of which one is chosen, for a choice among a few values.
class SegmentedPicker final : public QWidget {
public:
    explicit SegmentedPicker(const QStringList& labels, QWidget* parent = nullptr);
    void select(int index);
    int selected() const;
    // The user chose the button at this index.
    std::function<void(int index)> onChosen;

private:
    QButtonGroup* group_;
};

// The column of a settings page, scrolling inside `owner` when it is taller than the window.
QVBoxLayout* makeScrollingPage(QWidget* owner);
// A switch with its title; `changed` hears only the user's clicks, not the page's own updates.
QCheckBox* makeToggle(const QString& title, QWidget* parent, std::function<void(bool)> changed);

// A settings section: a panel with its heading (plain, or with an explanation) above a form.
struct SectionRows {
    FormSection* section;
    QVBoxLayout* rows;
    QFormLayout* form;
    // `help` empty: a plain heading.
    static SectionRows add(QBoxLayout& page, const QString& title, const QString& help = {});
};

// Puts `text` into a field bound to it, leaving the field alone (and its cursor in place) when it
// already shows that text.
void showText(QLineEdit& field, const std::string& text);

class KeychainSave;

// The masked key field of a service, its buttons (save, the service's key page, delete) and the note of
// a keychain write that failed.
struct KeyRows {
    QLineEdit* field;
    QPushButton* save;
    QPushButton* keyPage;
    QPushButton* remove;
    QLabel* problem;

    struct Actions {
        std::function<void(const std::string& typed)> edited;
        std::function<void()> save;
        std::function<void()> openKeyPage;
        std::function<void()> remove;
    };
    // Adds the three rows to `form`; Return in the field saves, as the button does.
    static KeyRows add(QFormLayout& form, const QString& label, Actions actions);
    // The field never shows a stored key: its placeholder says whether one is stored. While the
    // keychain has not answered, the buttons wait.
    void show(const std::string& typed, const std::string& placeholder, bool stored, const KeychainSave& keychain);
};

} // namespace tarvish
