#pragma once

#include "TarvishCore/Storage/VocabularyMemory.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QPushButton;

namespace tarvish {

// The capsule naming how a term came into the dictionary.
class OriginBadgeView final : public QWidget {
public:
    explicit OriginBadgeView(TermOrigin::Source source, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
};

// One dictionary term: its badge when learned, and a delete button that shows only under the pointer.
class TermRow final : public QWidget {
public:
    TermRow(const std::string& term, const std::optional<TermOrigin>& origin, std::function<void()> onDelete,
            QWidget* parent = nullptr);
    bool hovering() const { return hovering_; }
    QPushButton& deleteButton() { return *delete_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setHovering(bool hovering);

    std::function<void()> onDelete_;
    QPushButton* delete_;
    bool hovering_ = false;
};

// One learned term: its badge, the day it was learned and its latest evidence; delete always works.
class LearnedRow final : public QWidget {
public:
    LearnedRow(const std::string& term, const TermOrigin& origin, std::function<void()> onDelete,
               QWidget* parent = nullptr);
    QPushButton& deleteButton() { return *delete_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    QPushButton* delete_;
    bool hovering_ = false;
};

// The one-pixel rule between the page's rows.
QWidget* makeRule(QWidget* parent);

// A borderless "删除" in the secondary text colour.
QPushButton* makeDeleteButton(std::function<void()> onDelete, QWidget* parent);

} // namespace tarvish
